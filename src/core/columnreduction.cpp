/*
 * Reduces a time-ordered stream of points to a bounded row of stretches. A point's offset from the
 * first one picks its stretch; when the offset outruns the capacity, neighbouring stretches are
 * merged in pairs and the width doubles until it fits. Reading out walks the stretches in order
 * and drops repeated points and flat middles.
 */
#include "columnreduction.h"

#include <algorithm>

namespace {

// A point between two of the same value lies on the line they draw anyway.
std::vector<SeriesPoint> withoutFlatMiddles(const std::vector<SeriesPoint> &points)
{
    std::vector<SeriesPoint> drawn;
    drawn.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Looks at the neighbours in the input, not at what was kept, so a run of equal values
        // keeps its first and last point.
        const bool flatMiddle = i > 0 && i + 1 < points.size() && points[i - 1].value == points[i].value
                                && points[i + 1].value == points[i].value;
        if (!flatMiddle)
            drawn.push_back(points[i]);
    }
    return drawn;
}

} // namespace

// Zero columns count as one: with a capacity of 0 the loop in add would never end.
ColumnReduction::ColumnReduction(std::size_t columns) : capacity_(2 * std::max<std::size_t>(columns, 1)) {}

void ColumnReduction::add(std::int64_t at, double value)
{
    if (added_++ == 0)
        origin_ = at;
    // A time before the first point's falls into the first stretch instead of giving a negative
    // index.
    const std::int64_t offset = std::max<std::int64_t>(at - origin_, 0);
    // With a capacity of 4 and a width of 1, an offset of 9 widens twice, to a width of 4, and
    // lands in stretch 2.
    while (static_cast<std::size_t>(offset / width_) >= capacity_)
        widen();
    const auto index = static_cast<std::size_t>(offset / width_);
    // A gap in time leaves unused stretches behind, which merge and points skip.
    if (index >= stretches_.size())
        stretches_.resize(index + 1);
    Stretch &stretch = stretches_[index];
    const SeriesPoint point{at, value};
    if (!stretch.used) {
        stretch = {true, point, point, point, point};
        return;
    }
    if (value < stretch.lowest.value)
        stretch.lowest = point;
    if (value > stretch.highest.value)
        stretch.highest = point;
    stretch.last = point;
}

void ColumnReduction::merge(Stretch &into, const Stretch &other)
{
    if (!other.used)
        return;
    if (!into.used) {
        into = other;
        return;
    }
    if (other.lowest.value < into.lowest.value)
        into.lowest = other.lowest;
    if (other.highest.value > into.highest.value)
        into.highest = other.highest;
    // Right only while `other` is the later of the two; widen sees to that by going through the
    // stretches in order.
    into.last = other.last;
}

void ColumnReduction::widen()
{
    // Rounded up, so that an odd last stretch keeps a place: five become three.
    std::vector<Stretch> wider((stretches_.size() + 1) / 2);
    for (std::size_t i = 0; i < stretches_.size(); ++i)
        merge(wider[i / 2], stretches_[i]);
    stretches_ = std::move(wider);
    width_ *= 2;
}

std::vector<SeriesPoint> ColumnReduction::points() const
{
    std::vector<SeriesPoint> kept;
    kept.reserve(4 * stretches_.size());
    for (const Stretch &stretch : stretches_) {
        if (!stretch.used)
            continue;
        SeriesPoint inOrder[] = {stretch.first, stretch.lowest, stretch.highest, stretch.last};
        std::stable_sort(std::begin(inOrder), std::end(inOrder),
                         [](const SeriesPoint &a, const SeriesPoint &b) { return a.at < b.at; });
        for (const SeriesPoint &point : inOrder) {
            // One point often fills several of the four roles; sorted by time, its copies mostly
            // follow each other and are kept once.
            if (kept.empty() || kept.back().at != point.at || kept.back().value != point.value)
                kept.push_back(point);
        }
    }
    return withoutFlatMiddles(kept);
}
