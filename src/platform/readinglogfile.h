#pragma once

#include <functional>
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

    // Opens the bound file for appending (it must exist), writes the line and
    // CR LF, and closes it. Fails while another program holds the file open.
    void appendLine(std::string_view line);

    const std::string &fileName() const { return fileName_; }

private:
    std::string fileName_;
};
