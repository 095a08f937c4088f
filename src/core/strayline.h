#pragma once

#include <cstdint>
#include <optional>

// A lone line stamped out of the order of the lines around it (a clock that
// jumped for one reading, a line pasted from elsewhere) is no change of
// clocks: the line after it goes on from the line before it. A real change
// (the autumn hour, a clock set back or forward by hand) is followed by
// lines that go on from the changed time. So each line is judged when the
// next one is seen: it is left out when it lies before the line before it
// and the next does not, or after it and the next comes back between them.
class StrayLineScreen
{
public:
    enum class Verdict {
        Wait,    // the first line: nothing to judge yet
        Keep,    // the line before this one is kept
        LeaveOut // the line before this one was a lone stray
    };

    // The next line's wall-clock seconds; what becomes of the line held
    // before it.
    Verdict next(std::int64_t wall);
    // The last line is kept: nothing follows to tell it by.
    Verdict finish();

private:
    std::optional<std::int64_t> kept_;
    std::optional<std::int64_t> held_;
};
