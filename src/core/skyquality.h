#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// What a night's readings say about the sky: its typical and darkest
// brightness and what an observer would see under it.

// No sky reads darker than this, eight magnitudes past the natural sky's
// darkest: a reading beyond it (99.99, 100000) is a fault of the meter or of
// the line, and tells nothing of the sky.
inline constexpr double kDarkestPossibleReading = 30.0;

// Two lights on the same patch of sky together, in mpsas: the sky and the
// twilight, the moonlight, the town light a cloud throws back.
double sumOfMagnitudes(double first, double second);

// The naked-eye limiting magnitude a sky of `mpsas` suggests (Schaefer 1990):
// NELM = 7.93 - 5 log10(10^(4.316 - B/5) + 1).
double nakedEyeLimitingMagnitude(double mpsas);

// The Bortle class (1 darkest to 9 inner city) whose limiting magnitude this
// is; only approximate, since the scale describes far more than one number.
int approximateBortleClass(double nelm);

// The median of readings given to the hundredth, as the meter gives them,
// counted in a fixed table: a whole season takes no more memory than a
// night. Readings outside 0 to 40 mpsas count at the nearer end.
class HundredthsMedian
{
public:
    HundredthsMedian();
    void add(double mpsas);
    std::size_t count() const { return count_; }
    std::optional<double> median() const;

private:
    double valueOfRank(std::size_t rank) const;

    std::vector<std::uint32_t> counts_;
    std::size_t count_ = 0;
};

// The median of a few values; none for none.
std::optional<double> medianOf(std::vector<double> values);

// The darkest sustained sky: the highest median over the five-minute
// stretches of the drawn line (from whole five minutes), counting only a
// stretch whose readings span at least four of its minutes. Readings come in
// time order.
class DarkestStretch
{
public:
    void add(std::int64_t at, double mpsas);
    // Closes the last stretch; call once at the end.
    void finish();
    std::optional<double> darkest() const { return darkest_; }
    // When the darkest stretch began: its first reading.
    std::int64_t darkestAt() const { return darkestAt_; }

private:
    void close();

    std::int64_t stretch_ = 0;
    std::vector<double> values_;
    std::int64_t first_ = 0;
    std::int64_t last_ = 0;
    std::optional<double> darkest_;
    std::int64_t darkestAt_ = 0;
};
