/*
 * Reads the wall clock for dates and the monotonic clock for waits, with separate Windows and
 * POSIX code for local time and zones. The POSIX zone functions share the process's TZ variable:
 * followZone sets it, and localZoneName and the C library's local time conversion then read it.
 * The functions after the platform branches serve both systems, and the two wait helpers among
 * them round and bound their results.
 */
#include "clocks.h"

#include "wallclock.h"

#include <algorithm>
#include <climits>

#ifdef _WIN32
#include <windows.h>

#include <ctime>

LocalDateTime localNow()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::int32_t localOffsetSecondsAt(std::int64_t utcSeconds)
{
    const auto instant = static_cast<__time64_t>(utcSeconds);
    std::tm local{};
    if (_localtime64_s(&local, &instant) != 0)
        return 0;
    // Reading the local fields back as if they were UTC leaves just the offset: at instant 0 in a
    // zone two hours ahead, 02:00 becomes 7200.
    return static_cast<std::int32_t>(_mkgmtime64(&local) - instant);
}

std::string localZoneName()
{
    return {};
}

bool followZone(const std::string &)
{
    return false;
}
#else
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

#include <unistd.h>

LocalDateTime localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::int32_t localOffsetSecondsAt(std::int64_t utcSeconds)
{
    const auto instant = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (::localtime_r(&instant, &local) == nullptr)
        return 0;
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

std::string localZoneName()
{
    constexpr std::string_view kZoneFolder = "zoneinfo/";
    const char *tz = std::getenv("TZ");
    std::string name = tz ? tz : "";
    if (!name.empty() && name.front() == ':')
        name.erase(0, 1);
    if (name.empty()) {
        char target[4096] = {};
        // readlink adds no terminator, so its length marks the end; a failure gives -1 and leaves
        // the name empty.
        const ssize_t length = ::readlink("/etc/localtime", target, sizeof target - 1);
        name.assign(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    // "/usr/share/zoneinfo/Europe/Berlin" becomes "Europe/Berlin", whether it came from the link
    // or from TZ.
    const std::size_t folder = name.rfind(kZoneFolder);
    if (folder != std::string::npos)
        name.erase(0, folder + kZoneFolder.size());
    // A POSIX rule ("CET-1CEST") or a path is no IANA name.
    const bool ianaLike = name.find('/') != std::string::npos && name.front() != '/'
                          && name.find_first_of("0123456789,<") == std::string::npos;
    return ianaLike || name == "UTC" ? name : std::string();
}

bool followZone(const std::string &ianaName)
{
    // The C library takes a name it cannot find for UTC without a word, so
    // the zone's file is looked for first.
    const char *tzdir = std::getenv("TZDIR");
    const std::filesystem::path folder = tzdir && *tzdir ? tzdir : "/usr/share/zoneinfo";
    std::error_code error;
    if (ianaName.empty() || ianaName.front() == '/'
        || !std::filesystem::is_regular_file(folder / ianaName, error))
        return false;
    // localtime_r need not reread TZ by itself, so tzset has to follow the change.
    if (::setenv("TZ", ianaName.c_str(), 1) != 0)
        return false;
    ::tzset();
    return true;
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
    // At 5250 ms this gives 1000 - 250 = 750; exactly on a second it gives 1000, not 0.
    return static_cast<int>(1000 - (now - floorDiv(now, 1000) * 1000));
}

int millisecondsUntil(SteadyTime deadline)
{
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(deadline - steadyNow()).count();
    // Bounded before the cast, since a deadline some 25 days away no longer fits an int.
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}
