#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where a download of one meter stands, kept beside its files so that the
// next run continues it: BASE.journal holds every record answer as the
// meter gave it, with its index; BASE.state what the journal cannot say
// (records the meter held nothing in or never answered, the clock
// measurements, whether the download went through whole).
struct DownloadState
{
    std::int64_t serial = 0;
    int feature = 0;
    std::uint64_t recordsOnMeter = 0;   // as the latest run found them
    std::uint64_t next = 0;             // the first record not yet asked for
    std::optional<double> aheadAtStart; // the meter's clock against UTC, first run
    std::optional<double> aheadAtEnd;   // and at the end of the latest
    std::vector<std::uint64_t> unwritten;
    std::vector<std::uint64_t> unreadable;
    bool whole = false;
    // The answers to the first and the last record of a whole download: an
    // erase asks for them again to be sure the meter holds these records.
    std::string firstAnswer;
    std::string lastAnswer;
};

// A journal line: "17 L4,26-12-18 6 04:56:43,18.46, 006.7C,238,1".
struct JournalEntry
{
    std::uint64_t index = 0;
    std::string answer;
};

class DownloadFiles
{
public:
    // `base`: the path without its extension ("meter-413").
    explicit DownloadFiles(std::string base);

    std::string statePath() const { return base_ + ".state"; }
    std::string journalPath() const { return base_ + ".journal"; }
    std::string standardPath() const { return base_ + ".dat"; }
    std::string csvPath() const { return base_ + ".csv"; }

    // Nothing when there is no state yet; throws std::runtime_error for one
    // that cannot be read.
    std::optional<DownloadState> loadState() const;
    // Replaces the state in one step: a crash leaves the old one or the new.
    void saveState(const DownloadState &state) const;

    // The journal's complete entries; a line cut by a crash is dropped and
    // cut off the file, so appending goes on after the last whole entry.
    std::vector<JournalEntry> readJournal() const;
    void truncateJournalAfterWholeLines() const;
    // Starts the journal afresh.
    void clearJournal() const;

private:
    std::string base_;
};

std::optional<JournalEntry> parseJournalLine(const std::string &line);
std::string journalLine(const JournalEntry &entry);
