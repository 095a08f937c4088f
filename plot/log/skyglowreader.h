#pragma once

#include "readinglog.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads a community standard skyglow file back, as this monitor and other
// stations' loggers write it: the header's length from its third line (or
// up to "# END OF HEADER"), the columns by the names on the line before the
// units line, the fields by ";". Extra columns, a 36-line header, a "Z"
// after the times and blank values are all taken. Each line with a local
// time and a reading becomes a reading, its CSF left to the reader that
// keeps it (readinglog.h).

// Whether the line (with or without its CR) opens a standard file, in
// either of the names its first line goes by.
bool isSkyglowFirstLine(std::string_view line);

class SkyglowLineReader
{
public:
    explicit SkyglowLineReader(LogLineReader::ReadingSink sink);

    // Every line of the file in order, the first one included, without LF.
    void feed(std::string_view line);
    // Ends the file; what was read. A header that is cut short or does not
    // name a local time and a reading column makes it MalformedSkyglowFile.
    LogTally finish();
    bool refused() const { return refused_; }
    // The header's "Local timezone", once the header is read; empty if blank.
    const std::string &zone() const { return zone_; }

private:
    void readHeaderLine(std::string_view line);
    void endHeader();
    void readDataLine(std::string_view line);

    LogLineReader::ReadingSink sink_;
    LogTally tally_;
    std::vector<std::string> header_;
    std::size_t headerLength_ = 0; // from the third line
    bool inHeader_ = true;
    bool refused_ = false;
    int lineNumber_ = 0;
    std::string zone_;
    std::size_t localColumn_ = 0;
    std::optional<std::size_t> utcColumn_;
    std::size_t readingColumn_ = 0;
};

// The "Local timezone" of a standard file's header lines, if it names one.
std::optional<std::string> skyglowZoneIn(const std::vector<std::string> &firstLines);
