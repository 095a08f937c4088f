#pragma once

#include "fileidentity.h"

#include <cstddef>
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

    // Opens the bound file for appending (it must exist and be the file that
    // create() made), writes the lines that wait and then this line, each
    // with CR LF, in one write, and closes it. Fails while another program
    // holds the file open; the line then waits, after the others, and all go
    // in with the first append that succeeds, so a reader that blocks the
    // file for a while costs no line and none is written twice. Only once
    // kMaxWaitingLines wait is a further line lost. Throws for every append
    // that leaves the file without its line, whether the line waits or not.
    void appendLine(std::string_view line);

    // The lines appended that are not in the file yet, oldest first.
    std::size_t waitingLines() const { return waitingLines_; }

    // A day of readings at one every two seconds: the longest night and a
    // day of a spreadsheet left open, in about 1.3 MB.
    static constexpr std::size_t kMaxWaitingLines = 43200;

    const std::string &fileName() const { return fileName_; }

private:
    void createFile(const std::function<std::string()> &makeName);
    void append(const std::string &bytes);

    std::string fileName_;
    std::string owed_;                    // the first line and the waiting lines, each with its line end
    std::size_t waitingLines_ = 0;        // lines in owed_ besides the first line
    std::optional<FileIdentity> created_; // none when create() made no file
};
