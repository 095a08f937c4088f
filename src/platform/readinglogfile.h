#pragma once

#include "fileidentity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The reading log: a text file in the working folder that is opened and
// closed for every line, so nothing is held open between readings and other
// programs can read it at any time. Every failure throws RunError with the
// message the observer sees ("File not found", "Access denied", ...).
class ReadingLogFile
{
public:
    // Creates a new, empty file named by makeName() (resolved against the
    // working folder) and binds this log to that name for the whole run.
    // An existing file is never overwritten.
    void create(const std::function<std::string()> &makeName);

    // The same, and writes firstLine as the file's first line. Should the
    // file or that line fail, the line is still owed: it goes in front of the
    // next line appended, so the log never holds a line without it.
    void create(const std::function<std::string()> &makeName, std::string_view firstLine);

    // Binds this log to a regular file that is already there (an earlier
    // run's), to go on appending to it; never follows a link at the name.
    // Throws "Access denied" for anything but a regular file.
    void resume(const std::string &name);

    // Opens the bound file for appending (it must exist and be the file that
    // create() made), writes the line and CR LF, and closes it. Fails while
    // another program holds the file open.
    void appendLine(std::string_view line);

    const std::string &fileName() const { return fileName_; }

private:
    void createFile(const std::function<std::string()> &makeName);
    void append(const std::string &bytes);

    std::string fileName_;
    std::string owedStart_;               // the first line with its line end, until it is in the file
    std::optional<FileIdentity> created_; // none when create() made no file
};
