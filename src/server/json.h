#pragma once

#include <string>
#include <string_view>

// The small pieces of JSON the server writes. Strings come out as valid
// UTF-8 whatever they held (an invalid byte becomes U+FFFD, control
// characters are escaped), so a client's parser never fails on them.
std::string jsonString(std::string_view text);
// The shortest text that reads back as the same double; null when it is
// not finite (JSON has no NaN).
std::string jsonNumber(double value);
// The same for a float, shortest as a float (21.2f gives 21.2).
std::string jsonNumber(float value);
// The same shortest text, with NaN and +Inf/-Inf spelt as Prometheus reads them.
std::string shortestNumber(double value);
inline std::string jsonBool(bool value)
{
    return value ? "true" : "false";
}
