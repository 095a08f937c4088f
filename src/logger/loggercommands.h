#pragma once

#include "skyglowfile.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// What the command line of noxel-zenitor-logger asks for.
struct LoggerRequest
{
    std::string command; // info, download, set-clock, set, erase, sleep
    std::string portName;
    std::string output; // the download's files without extension; empty: meter-SERIAL
    bool yes = false;
    bool force = false;
    std::optional<std::string> trigger;
    std::optional<std::uint64_t> intervalSeconds;
    std::optional<std::uint64_t> intervalMinutes;
    std::optional<double> threshold;
    // The owner's part of the standard file's header, from the same options
    // as the monitor's skyglow file.
    SkyglowHeader header;
};

// Exit codes.
enum LoggerExit {
    kExitDone = 0,
    kExitFailed = 1,     // the port, the meter or a file failed
    kExitUsage = 2,      // the command line is wrong
    kExitUnfinished = 3, // a download that stopped before its end: run it again
    kExitRefused = 4,    // an erase or sleep not confirmed or not allowed
};

// Carries out the request against the meter; messages go to `out`, errors
// and progress to `err`, a typed confirmation is read from `in`.
int runLoggerRequest(const LoggerRequest &request, std::FILE *out, std::FILE *err, std::FILE *in);
