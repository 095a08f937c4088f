#include "clocks.h"

#include "wallclock.h"

#include <algorithm>
#include <climits>

#ifdef _WIN32
#include <windows.h>

LocalDateTime localNow()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}
#else
#include <ctime>

LocalDateTime localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}
#endif

SteadyTime steadyNow()
{
    return std::chrono::steady_clock::now();
}

std::int64_t steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steadyNow().time_since_epoch()).count();
}

std::int64_t unixNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int millisecondsToNextSecond()
{
    const std::int64_t now = unixNowMs();
    return static_cast<int>(1000 - (now - floorDiv(now, 1000) * 1000));
}

int millisecondsUntil(SteadyTime deadline)
{
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(deadline - steadyNow()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}
