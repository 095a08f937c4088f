#include "skyglowlogfile.h"

#include "runerror.h"
#include "wallclock.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

LocalDateTime localTimeOf(const SkyglowRecord &record)
{
    const std::int64_t localMilliseconds =
        record.utcMilliseconds + std::int64_t{record.localOffsetSeconds} * 1000;
    return wallClockAt(floorDiv(localMilliseconds, 1000));
}

// The header as one "line" for the log file, which adds the last line end.
std::string headerWithoutLastLineEnd(const SkyglowHeader &header)
{
    std::string text = skyglowHeader(header);
    text.resize(text.size() - kSkyglowLineEnd.size());
    return text;
}

std::string withoutLineEnd(std::string line)
{
    line.resize(line.size() - kSkyglowLineEnd.size());
    return line;
}

enum class NameHolds { Nothing, RegularFile, SomethingElse };

NameHolds whatNameHolds(const std::string &name)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(name, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return NameHolds::Nothing;
    return status.type() == std::filesystem::file_type::regular ? NameHolds::RegularFile
                                                                : NameHolds::SomethingElse;
}

// Only a file that is already a standard file is continued: our lines must
// not go into a stranger's file that happens to have the night's name.
bool beginsAsStandardFile(const std::string &name)
{
    std::ifstream file(name, std::ios::binary);
    std::string first(kSkyglowFirstLine.size() + kSkyglowLineEnd.size(), '\0');
    file.read(first.data(), static_cast<std::streamsize>(first.size()));
    return file && first.compare(0, kSkyglowFirstLine.size(), kSkyglowFirstLine) == 0
           && first.compare(kSkyglowFirstLine.size(), kSkyglowLineEnd.size(), kSkyglowLineEnd) == 0;
}

} // namespace

SkyglowLogFile::SkyglowLogFile(std::string folder, SkyglowHeader header)
    : folder_(std::move(folder)), header_(std::move(header))
{}

void SkyglowLogFile::append(const SkyglowRecord &record)
{
    const std::string name = skyglowFileName(header_.instrumentId, skyglowNight(localTimeOf(record)));
    const std::string path = folder_.empty() ? name : (std::filesystem::path(folder_) / name).string();
    // The line is made before anything is touched: a record that cannot be
    // written cannot leave a file without its line.
    const std::string line = withoutLineEnd(skyglowDataLine(record));
    // A night's file made without its header still takes the line: both
    // wait for room, the header first.
    std::exception_ptr headerFailure;
    if (path != night_) {
        try {
            beginNight(path);
        } catch (const RunError &) {
            if (night_ != path)
                throw;
            headerFailure = std::current_exception();
        }
    }
    file_.appendLine(line);
    if (headerFailure)
        std::rethrow_exception(headerFailure);
}

void SkyglowLogFile::beginNight(const std::string &name)
{
    const std::string header = headerWithoutLastLineEnd(header_);
    switch (whatNameHolds(name)) {
    case NameHolds::Nothing:
        night_ = name;
        try {
            file_.create([&name] { return name; }, header);
        } catch (const RunError &) {
            // A file made without its header owes the header to the next
            // line; a file not made at all is made again with the next line.
            if (whatNameHolds(name) == NameHolds::Nothing)
                night_.clear();
            throw;
        }
        return;
    case NameHolds::RegularFile:
        if (!beginsAsStandardFile(name))
            throw RunError("Access denied");
        night_ = name;
        file_.resume(name);
        return;
    case NameHolds::SomethingElse:
        throw RunError("Access denied");
    }
}
