#pragma once

#include <string>

// An answer of the server, whatever produced it.
struct HttpReply
{
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
};
