/*
 * Sorts readings into nights and two-minute cells by their wall-clock time, keeping for each cell
 * a sum and counts from which meanOf and isCloudy work out what it shows.
 */
#include "nightgrid.h"

#include "wallclock.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kNoon = kDay / 2;

} // namespace

std::int64_t NightGrid::nightOf(std::int64_t wall)
{
    // Rounds down, not towards zero, so times before the first noon of 1970 get night -1. 01:00 on
    // 2 January is 90000 s; less 43200 that is 46800, so night 0 and, in add, cell 390.
    return floorDiv(wall - kNoon, kDay);
}

std::int64_t NightGrid::noonOf(std::int64_t night)
{
    return night * kDay + kNoon;
}

void NightGrid::add(const PlacedReading &reading)
{
    add(reading, reading.csf > cloudThreshold_ ? SkyJudgement::Cloudy : SkyJudgement::Clear);
}

void NightGrid::add(const PlacedReading &reading, SkyJudgement judgement)
{
    if (reading.mpsas < 0) // a meter fault, no sky
        return;
    const std::int64_t night = nightOf(reading.wall);
    const auto index = static_cast<int>((reading.wall - noonOf(night)) / kCellSeconds);
    Cell &cell = nights_[night][static_cast<std::size_t>(index)];
    // The counts are 16 bits wide: a full cell takes no more, so they cannot wrap.
    if (cell.readings == std::numeric_limits<std::uint16_t>::max())
        return;
    cell.mpsasSum += static_cast<float>(reading.mpsas);
    ++cell.readings;
    // An unjudged reading counts as not cloudy.
    cell.cloudy = static_cast<std::uint16_t>(cell.cloudy + (judgement == SkyJudgement::Cloudy ? 1 : 0));
    firstCell_ = std::min(firstCell_, index);
    lastCell_ = std::max(lastCell_, index);
}

const NightGrid::Cell *NightGrid::cell(std::int64_t night, int index) const
{
    const auto found = nights_.find(night);
    if (found == nights_.end() || index < 0 || index >= kCellsPerNight)
        return nullptr;
    const Cell &cell = found->second[static_cast<std::size_t>(index)];
    return cell.readings > 0 ? &cell : nullptr;
}

std::optional<double> meanOf(const NightGrid::Cell &cell)
{
    if (cell.readings == 0)
        return std::nullopt;
    return static_cast<double>(cell.mpsasSum) / cell.readings;
}

bool isCloudy(const NightGrid::Cell &cell)
{
    // Needs more than half: 2 cloudy of 4 is not cloudy, 3 of 5 is.
    return 2 * cell.cloudy > cell.readings;
}
