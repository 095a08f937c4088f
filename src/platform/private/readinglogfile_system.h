#pragma once

// What the reading log needs from the operating system, one implementation
// per system (readinglogfile_posix.cpp, readinglogfile_windows.cpp). The
// rules around these calls (the name for a second start, whose file may be
// written, which error the observer hears of) live once, in
// readinglogfile.cpp.

#include "fileidentity.h"
#include "runerror.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace logsystem {

// The system's error number (errno, GetLastError()); kNoError for none.
using SystemError = std::uint32_t;
inline constexpr SystemError kNoError = 0;

struct NewFile
{
    SystemError error = kNoError;
    // Set once the file exists, even when closing it afterwards failed.
    std::optional<FileIdentity> identity;
};

// Makes the new, empty file and closes it again; never replaces or follows
// anything that already has the name.
NewFile createNewFile(const std::string &name);

// Whether the create failed only because the name is taken.
bool isNameTaken(SystemError error);

// Waits until just past the start of the next second of the clock.
void sleepUntilNextSecond();

// The observer's messages for a failed create, and for a failed open, write
// or close.
RunError createFailure(SystemError error);
RunError writeFailure(SystemError error);

// Whether the name now leads to something other than the file `ours`: a
// link, a pipe, a folder, another file. False when nothing is there or the
// name cannot be looked at.
bool nameHoldsAnotherThan(const std::string &name, const std::optional<FileIdentity> &ours);

// One open of the log for appending, closed when it goes. The open never
// follows a link at the name and never waits (for a pipe's reader, another
// program's lease).
class AppendHandle
{
public:
    explicit AppendHandle(const std::string &name);
    AppendHandle(const AppendHandle &) = delete;
    AppendHandle &operator=(const AppendHandle &) = delete;
    ~AppendHandle();

    SystemError openError() const { return openError_; }

    // The opened file's identity when it is a regular file, none otherwise.
    std::optional<FileIdentity> regularFileIdentity() const;

    // Writes all bytes at the end of the file, or none of them: a line that
    // does not fit is taken back out, so the log never keeps half a line.
    // Fails while another program holds the file open for writing; one that
    // only reads it (a follower such as tail -f) does no harm.
    SystemError append(std::string_view bytes);

    // Closes the file; the handle is released even when this fails.
    SystemError close();

private:
    std::intptr_t handle_; // the descriptor or the handle
    SystemError openError_ = kNoError;
    bool heldByAnotherWriter_ = false; // found before the open, where the system can tell
};

} // namespace logsystem
