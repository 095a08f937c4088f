/*
 * Turns values into text for the server's answers, using std::to_chars where the shortest text
 * that reads back unchanged is wanted, whatever the locale.
 */
#include "json.h"

#include <charconv>
#include <cmath>

std::string jsonText(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

double asWrittenDouble(float value)
{
    // NaN and the infinities widen to double without loss, so they skip the trip through text.
    if (!std::isfinite(value))
        return static_cast<double>(value);
    // No float's shortest text comes near 32 characters, so the conversion cannot run out of room.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = 0;
    std::from_chars(buffer, written.ptr, widened);
    return widened;
}

std::string shortestNumber(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
