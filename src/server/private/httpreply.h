#pragma once

#include <string>

// The types of the server's answers.
inline constexpr const char *kPlainText = "text/plain; charset=utf-8";
inline constexpr const char *kJson = "application/json";
inline constexpr const char *kHtml = "text/html; charset=utf-8";
inline constexpr const char *kEventStream = "text/event-stream";
inline constexpr const char *kMetricsContentType =
    "text/plain; version=0.0.4; charset=utf-8"; // Prometheus 0.0.4

// An answer of the server, whatever produced it.
struct HttpReply
{
    int status = 200;
    std::string contentType = kJson;
    std::string body;
};
