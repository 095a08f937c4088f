#pragma once

#include "commandline.h"
#include "siteposition.h"
#include "skyglowfile.h"

#include <optional>
#include <string>

// What the options say about the station as a dark-sky network sees it.
struct SkyglowSettings
{
    // Where the standard file goes when it is written at all; empty: the
    // working folder.
    std::optional<std::string> folder;
    // The owner's part of the header, the position and the cover offset;
    // the zone and the meter's own lines are filled in as they become known.
    SkyglowHeader header;
    std::optional<SitePosition> site;
    std::optional<std::string> timeZone; // as given by --tz
    std::optional<double> coverOffset;
};

// Reads the options; no value, and the problem in one line for the user,
// for a site, zone, offset or header text the file could not carry.
std::optional<SkyglowSettings> skyglowSettings(const CommandLineOptions &options, std::string &problem);

// Whether a text names a file in the folder and nothing else: letters,
// digits, "-", "_" and "." only, not beginning with a "." .
bool isPlainFileNamePart(std::string_view text);
