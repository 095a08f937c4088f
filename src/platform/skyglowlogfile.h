#pragma once

#include "readinglogfile.h"
#include "skyglowfile.h"

#include <string>

// The community standard skyglow file, written as the night goes: one file a
// night (local noon to local noon) in the folder given, appended reading by
// reading under the reading log's rules (no link followed, a full disk
// reported and the next line still written, no half line). Every failure
// throws RunError with the message the observer sees.
class SkyglowLogFile
{
public:
    // An empty folder is the working folder.
    SkyglowLogFile(std::string folder, SkyglowHeader header);

    // The header of the nights still to begin: the meter's identity, once it
    // is known, goes into the next file made.
    void setHeader(SkyglowHeader header) { header_ = std::move(header); }
    const SkyglowHeader &header() const { return header_; }

    // Appends the record to its night's file, making that file with its
    // header when the night is new. The file of a night that an earlier run
    // began is continued, provided it is a standard file; anything else
    // under its name is refused ("Access denied").
    void append(const SkyglowRecord &record);

    // The file last written to; empty before the first record.
    const std::string &fileName() const { return file_.fileName(); }

private:
    void beginNight(const std::string &name);

    std::string folder_;
    SkyglowHeader header_;
    std::string night_; // the current night's file name
    ReadingLogFile file_;
};
