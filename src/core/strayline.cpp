/*
 * Judges each time one call late, between the last kept time and the newcomer.
 */
#include "strayline.h"

StrayLineScreen::Verdict StrayLineScreen::next(std::int64_t wall)
{
    if (!held_) {
        held_ = wall;
        return Verdict::Wait;
    }
    const std::int64_t held = *held_;
    held_ = wall;
    if (kept_) {
        const std::int64_t before = *kept_;
        const bool earlyAlone = held < before && wall >= before;
        const bool lateAlone = held > before && wall < held && wall >= before;
        // With 100 kept and 110 arriving, a held 50 or 500 is left out.
        if (earlyAlone || lateAlone)
            return Verdict::LeaveOut;
    }
    // Skipped for a stray, so kept_ still holds the last good time.
    kept_ = held;
    return Verdict::Keep;
}

StrayLineScreen::Verdict StrayLineScreen::finish()
{
    if (!held_)
        return Verdict::Wait;
    kept_ = held_;
    held_.reset();
    return Verdict::Keep;
}
