#pragma once

#include <cstdint>
#include <cstdio>

// How far a download has come: a bar redrawn in place on a terminal, plain
// lines now and then otherwise (a log file, a pipe, a scheduled job).
class Progress
{
public:
    // `out`: where to show it; a terminal is told apart by itself.
    Progress(std::FILE *out, std::uint64_t total);
    // `done` of the total, `skipped` of them not written.
    void update(std::uint64_t done, std::uint64_t skipped);
    // Ends the bar's line.
    void finish();

    static bool isTerminal(std::FILE *out);

private:
    std::FILE *out_;
    bool terminal_;
    std::uint64_t total_;
    std::int64_t startMs_;
    std::int64_t shownMs_;
    std::uint64_t shownDone_ = 0;
    bool drawn_ = false;
};
