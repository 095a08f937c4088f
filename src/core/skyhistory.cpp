#include "skyhistory.h"

#include <cmath>

void enterReading(ReadingHistory &readings, double reading)
{
    for (std::size_t i = kHistoryLength - 1; i >= 1; --i)
        readings[i + 1] = readings[i];
    readings[1] = reading;
}

int advanceFillCount(std::int32_t &fillCount)
{
    ++fillCount;
    const int barPosition = fillCount * 10;
    if (fillCount > kHistoryLength)
        fillCount = kHistoryLength;
    return barPosition;
}

double clearSkyFactor(const ReadingHistory &readings, std::int32_t fillCount)
{
    double sum = 0;
    for (std::int32_t i = 1; i < fillCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        sum = std::fabs(readings[at] - readings[at + 1]) + sum;
    }
    return sum / fillCount;
}
