#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The server's JSON values; keys stay in the order they were set, so an
// answer reads as the protocol lists its fields.
using Json = nlohmann::ordered_json;

// The text of `value`. Strings come out as valid UTF-8 whatever they held:
// an invalid byte becomes U+FFFD rather than an error, so neither the
// server nor a client's parser ever fails on a port name or a status line.
// A number reads back as the same double; one that is not finite is null.
std::string jsonText(const Json &value);

// The double whose shortest text is the float's own shortest text, so that
// 21.2f is written as 21.2 rather than 21.200000762939453 and still reads
// back as the same float.
double asWrittenDouble(float value);

// The shortest text that reads back as the same double, with NaN and
// +Inf/-Inf spelt as Prometheus reads them.
std::string shortestNumber(double value);
