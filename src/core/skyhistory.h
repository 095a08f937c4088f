#pragma once

#include <array>
#include <cstdint>

inline constexpr std::int32_t kHistoryLength = 10;

// Whether a history holding `fillCount` readings holds all it can: only
// then may a Clear Sky Factor raise the cloud alarm or let the sky be safe.
inline constexpr bool isFullHistory(std::int32_t fillCount)
{
    return fillCount == kHistoryLength;
}

// The last ten accepted readings, newest first, and how many have arrived
// (the fill count, at most ten). The Clear Sky Factor reads only the
// readings that have arrived: a history that is still filling divides by
// fewer steps' worth, never by ten.
class ReadingHistory
{
public:
    // Moves every reading one place older (dropping the tenth), puts this
    // one first, and counts it.
    void enter(double reading);

    std::int32_t fillCount() const { return fillCount_; }
    bool isFull() const { return isFullHistory(fillCount_); }

    // Position 1 is the newest reading and 10 the oldest, as the observer
    // counts them; 0 where no reading has arrived yet.
    double at(std::int32_t position) const;
    double newest() const { return at(1); }
    double previous() const { return at(2); }

    // The sum of the absolute steps between consecutive readings 1..fill
    // count, divided by the fill count; 0 before the first reading.
    double clearSkyFactor() const;

private:
    std::array<double, kHistoryLength> newestFirst_{};
    std::int32_t fillCount_ = 0;
};
