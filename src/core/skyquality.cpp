/*
 * Combines and classifies sky brightness, and finds medians in two ways. HundredthsMedian counts
 * readings in a table and walks it up to a rank, while medianOf partly sorts its own copy of a
 * list. DarkestStretch gathers the readings of one 300 s block and passes them to medianOf once a
 * reading from another block, or finish(), closes it.
 */
#include "skyquality.h"

#include "wallclock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kHundredthsUpTo = 4000; // 40.00 mpsas
constexpr std::int64_t kStretchSeconds = 300;
constexpr std::int64_t kSpanAtLeast = 240;

} // namespace

double sumOfMagnitudes(double first, double second)
{
    // Magnitudes are logarithmic, so each is turned into linear brightness before adding: 21 and
    // 21 give about 20.25, brighter than either.
    return -2.5 * std::log10(std::pow(10.0, -0.4 * first) + std::pow(10.0, -0.4 * second));
}

double nakedEyeLimitingMagnitude(double mpsas)
{
    return 7.93 - 5 * std::log10(std::pow(10.0, 4.316 - mpsas / 5) + 1);
}

int approximateBortleClass(double nelm)
{
    // The scale's limiting magnitudes, class 1 to 8; fainter than 4.1, class 9.
    constexpr double kFaintestOfClass[] = {7.6, 7.1, 6.6, 6.1, 5.6, 5.1, 4.6, 4.1};
    // The limits fall with each class, so the first one reached decides: 6.3 misses 6.6 but
    // reaches 6.1, class 4.
    for (int i = 0; i < 8; ++i) {
        if (nelm >= kFaintestOfClass[i])
            return i + 1;
    }
    return 9;
}

HundredthsMedian::HundredthsMedian() : counts_(kHundredthsUpTo + 1, 0) {}

void HundredthsMedian::add(double mpsas)
{
    const long hundredths = std::clamp(std::lround(mpsas * 100), 0L, static_cast<long>(kHundredthsUpTo));
    ++counts_[static_cast<std::size_t>(hundredths)];
    ++count_;
}

double HundredthsMedian::valueOfRank(std::size_t rank) const
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        seen += counts_[i];
        // Ranks count from 0, so the running count must exceed the rank, not just equal it.
        if (seen > rank)
            return static_cast<double>(i) / 100;
    }
    return static_cast<double>(kHundredthsUpTo) / 100;
}

std::optional<double> HundredthsMedian::median() const
{
    if (count_ == 0)
        return std::nullopt;
    // An odd count names the same rank twice (5 gives 2 and 2), an even one the two middle ranks
    // (4 gives 1 and 2).
    return (valueOfRank((count_ - 1) / 2) + valueOfRank(count_ / 2)) / 2;
}

std::optional<double> medianOf(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1)
        return upper;
    // nth_element leaves nothing greater than the middle value before it, so the largest there is
    // the lower middle one.
    const double lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2;
}

void DarkestStretch::add(std::int64_t at, double mpsas)
{
    const std::int64_t stretch = floorDiv(at, kStretchSeconds);
    if (!values_.empty() && stretch != stretch_)
        close();
    if (values_.empty()) {
        stretch_ = stretch;
        first_ = at;
    }
    values_.push_back(mpsas);
    last_ = at;
}

void DarkestStretch::finish()
{
    close();
}

void DarkestStretch::close()
{
    if (!values_.empty() && last_ - first_ >= kSpanAtLeast) {
        const double median = *medianOf(values_);
        // Higher mpsas is darker; on a tie the earlier stretch stays.
        if (!darkest_ || median > *darkest_) {
            darkest_ = median;
            darkestAt_ = first_;
        }
    }
    // Cleared even when the stretch was too short, since an empty list is what makes add() start a
    // new one.
    values_.clear();
}
