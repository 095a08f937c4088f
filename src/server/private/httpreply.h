#pragma once

#include <string>

// The type of every plain-text answer.
inline constexpr const char *kPlainText = "text/plain; charset=utf-8";

// An answer of the server, whatever produced it.
struct HttpReply
{
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
};
