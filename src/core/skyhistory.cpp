/*
 * Shifts readings through a fixed array and averages their absolute steps over the fill count.
 */
#include "skyhistory.h"

#include <algorithm>
#include <cmath>

void ReadingHistory::enter(double reading)
{
    // Copying from the back keeps the overlapping ranges from overwriting readings not yet moved.
    std::copy_backward(newestFirst_.begin(), newestFirst_.end() - 1, newestFirst_.end());
    newestFirst_.front() = reading;
    fillCount_ = std::min(fillCount_ + 1, kHistoryLength);
}

double ReadingHistory::at(std::int32_t position) const
{
    if (position < 1 || position > kHistoryLength)
        return 0;
    return newestFirst_[static_cast<std::size_t>(position - 1)];
}

double ReadingHistory::clearSkyFactor() const
{
    if (fillCount_ == 0)
        return 0;
    double sum = 0;
    // Readings 20, 21, 19 have steps 1 and 2, giving 3 / 3 = 1.
    for (std::int32_t position = 1; position < fillCount_; ++position)
        sum = std::fabs(at(position) - at(position + 1)) + sum;
    return sum / fillCount_;
}
