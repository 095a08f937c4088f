#include "readinglogfile.h"

#include "readinglogfile_system.h"
#include "readinglogformat.h"

using namespace logsystem;

namespace {

// Two starts within one second would get the same name; the later one waits
// for the next second rather than touch the earlier run's log.
constexpr int kCreateRetries = 3;

// Whatever has taken the log's name (a link to another file, a hard link, a
// copy, a pipe) is not the run's log: writing there could overwrite a file
// the observer never meant to give away, so it is refused as a file the
// monitor may not write.
RunError notTheRunsOwnLog()
{
    return RunError("Access denied");
}

std::string withLineEnd(std::string_view line)
{
    std::string bytes;
    bytes.reserve(line.size() + kLogLineEnd.size());
    bytes.append(line).append(kLogLineEnd);
    return bytes;
}

} // namespace

void ReadingLogFile::create(const std::function<std::string()> &makeName)
{
    owed_.clear();
    waitingLines_ = 0;
    createFile(makeName);
}

void ReadingLogFile::create(const std::function<std::string()> &makeName, std::string_view firstLine)
{
    owed_ = withLineEnd(firstLine);
    waitingLines_ = 0;
    createFile(makeName);
    append(owed_);
    owed_.clear();
}

void ReadingLogFile::createFile(const std::function<std::string()> &makeName)
{
    fileName_ = makeName();
    created_.reset();
    for (int retry = 0;; ++retry) {
        const NewFile made = createNewFile(fileName_);
        created_ = made.identity;
        if (made.error == kNoError)
            return;
        if (!isNameTaken(made.error) || retry == kCreateRetries)
            throw createFailure(made.error);
        sleepUntilNextSecond();
        fileName_ = makeName();
    }
}

void ReadingLogFile::appendLine(std::string_view line)
{
    // One write for all, so the owed lines and this one go in or stay out
    // together, in their order. A line that finds the wait full is written
    // after the others when the file takes them now, and lost when not.
    if (waitingLines_ == kMaxWaitingLines) {
        append(owed_ + withLineEnd(line));
    } else {
        owed_.append(withLineEnd(line));
        ++waitingLines_;
        append(owed_);
    }
    // Let go of a long wait's memory once it is in the file.
    owed_ = std::string();
    waitingLines_ = 0;
}

void ReadingLogFile::append(const std::string &bytes)
{
    // The name is opened as it stands: a deleted log is not created again.
    AppendHandle file(fileName_);
    if (const SystemError error = file.openError()) {
        if (nameHoldsAnotherThan(fileName_, created_))
            throw notTheRunsOwnLog();
        throw writeFailure(error);
    }
    // Checked on the open file itself, so nothing can take the name between
    // the check and the write.
    if (!created_ || file.regularFileIdentity() != created_)
        throw notTheRunsOwnLog();

    // A failed write is reported after the close, which still releases the
    // file; the write's error is the one the observer needs to hear about.
    SystemError error = file.append(bytes);
    const SystemError closeError = file.close();
    if (error == kNoError)
        error = closeError;
    if (error != kNoError)
        throw writeFailure(error);
}
