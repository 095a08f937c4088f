/*
 * Shows the progress of a long run in one of two styles, chosen once when the object is made.
 * update() may be called for each record: it returns early unless enough time or, for plain lines,
 * enough records have passed since the last output. finish() belongs after the last update(), to
 * end a bar that was drawn.
 */
#include "progress.h"

#include "clocks.h"

#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// A terminal is redrawn five times a second; plain lines come every tenth
// of the way or every half minute, whichever is sooner.
constexpr std::int64_t kRedrawMs = 200;
constexpr std::int64_t kPlainLineMs = 30000;
constexpr int kBarWidth = 30;

std::string minutesAndSeconds(std::int64_t seconds)
{
    // Seconds are padded to two digits and minutes are not split into hours: 65 gives "1:05", 3700
    // gives "61:40".
    const std::string rest = std::to_string(seconds % 60);
    return std::to_string(seconds / 60) + ":" + (rest.size() < 2 ? "0" : "") + rest;
}

} // namespace

bool Progress::isTerminal(std::FILE *out)
{
#ifdef _WIN32
    return _isatty(_fileno(out)) != 0;
#else
    return ::isatty(::fileno(out)) != 0;
#endif
}

Progress::Progress(std::FILE *out, std::uint64_t total)
    : out_(out), terminal_(isTerminal(out)), total_(total), startMs_(steadyNowMs()), shownMs_(startMs_)
{}

void Progress::update(std::uint64_t done, std::uint64_t skipped)
{
    const std::int64_t now = steadyNowMs();
    // At least 1, since it is a divisor below and a total under 10 would make it 0.
    const std::uint64_t tenth = total_ / 10 > 0 ? total_ / 10 : 1;
    // With a total of 1000 a tenth is 100, so going from 199 to 200 prints a line as 1 becomes 2,
    // while 200 to 299 waits for the time limit.
    const bool due = terminal_ ? now - shownMs_ >= kRedrawMs
                               : now - shownMs_ >= kPlainLineMs || done / tenth != shownDone_ / tenth;
    // The final count is shown even when it comes right after another output.
    if (!due && done != total_)
        return;
    shownMs_ = now;
    shownDone_ = done;
    const double seconds = static_cast<double>(now - startMs_) / 1000.0;
    // The average since the start, not the current speed: 250 of 1000 records in 10 seconds is 25
    // a second, which leaves 750 / 25 = 30 seconds, "0:30".
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    const std::string left =
        rate > 0 ? minutesAndSeconds(static_cast<std::int64_t>(static_cast<double>(total_ - done) / rate))
                 : "?";
    const std::string counts = std::to_string(done) + " of " + std::to_string(total_) + " records"
                               + (skipped > 0 ? ", " + std::to_string(skipped) + " not written" : "");
    if (!terminal_) {
        std::fprintf(out_, "%s, %.0f a second\n", counts.c_str(), rate);
        std::fflush(out_);
        return;
    }
    // Multiplied before dividing to keep the integer fraction: 50 of 200 fills 50 * 30 / 200 = 7
    // cells. An empty total shows a full bar.
    const int filled = total_ > 0 ? static_cast<int>(done * kBarWidth / total_) : kBarWidth;
    std::fprintf(out_, "\r[%s%s] %s, %.0f/s, %s left ",
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), counts.c_str(), rate,
                 left.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void Progress::finish()
{
    if (terminal_ && drawn_)
        std::fputc('\n', out_);
    std::fflush(out_);
}
