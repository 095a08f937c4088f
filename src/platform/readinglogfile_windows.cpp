#include "readinglogfile.h"

#include "runerror.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// Two starts within one second would get the same name; the later one waits
// for the next second rather than touch the earlier run's log.
constexpr int kCreateRetries = 3;
constexpr ULONGLONG kFileTimeTicksPerMs = 10'000; // FILETIME counts 100 ns
constexpr ULONGLONG kFileTimeTicksPerSecond = 1000 * kFileTimeTicksPerMs;
constexpr DWORD kPastTheSecondMs = 5;

// No sharing: while another program has the file open, our open fails with
// ERROR_SHARING_VIOLATION, and nobody else can open it while we write.
constexpr DWORD kNoSharing = 0;

RunError unknownError(DWORD error)
{
    char text[48];
    std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3lu", static_cast<unsigned long>(error));
    return RunError(text);
}

RunError logError(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return RunError("File not found");
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return RunError("Invalid filename");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
        return RunError("Access denied");
    case ERROR_TOO_MANY_OPEN_FILES:
        return RunError("Too many open files");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return RunError("Disk Full");
    default:
        return unknownError(error);
    }
}

// Owns one handle and closes it exactly once, also when an error leaves the
// function early.
class OpenHandle
{
public:
    explicit OpenHandle(HANDLE handle) : handle_(handle) {}
    OpenHandle(const OpenHandle &) = delete;
    OpenHandle &operator=(const OpenHandle &) = delete;
    ~OpenHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }

    // Returns 0 or the error of the close; the handle is gone either way.
    DWORD close()
    {
        const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
        return CloseHandle(handle) ? ERROR_SUCCESS : GetLastError();
    }

private:
    HANDLE handle_;
};

void sleepUntilNextSecond()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    const ULONGLONG left = kFileTimeTicksPerSecond - ticks.QuadPart % kFileTimeTicksPerSecond;
    Sleep(static_cast<DWORD>(left / kFileTimeTicksPerMs) + kPastTheSecondMs);
}

bool nameTaken(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Returns 0, or the error that kept the new empty file from being made.
DWORD createEmptyFile(const std::string &name)
{
    const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, kNoSharing, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    return OpenHandle(handle).close();
}

// Offsets of all ones write at the end of the file, whatever its size, with
// no seek.
OVERLAPPED atEndOfFile()
{
    OVERLAPPED position{};
    position.Offset = 0xFFFFFFFF;
    position.OffsetHigh = 0xFFFFFFFF;
    return position;
}

void takeBack(HANDLE handle, LARGE_INTEGER size)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile = size;
    // Should even this fail, the partial line stays; the write's error is
    // what the observer needs to hear about.
    SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end);
}

// Writes all bytes at the end of the file. A line that does not fit is taken
// back out, so the log never keeps half a line that the next one would run
// into. Returns 0 or the error.
DWORD appendAll(HANDLE handle, std::string_view bytes)
{
    LARGE_INTEGER before{};
    const bool canTakeBack = GetFileSizeEx(handle, &before) != 0;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 0x40000000));
        DWORD done = 0;
        OVERLAPPED position = atEndOfFile();
        DWORD error = ERROR_SUCCESS;
        if (!WriteFile(handle, bytes.data() + written, chunk, &done, &position))
            error = GetLastError();
        else if (done == 0)
            error = ERROR_DISK_FULL; // nothing written and no reason: no room
        if (error != ERROR_SUCCESS) {
            if (written > 0 && canTakeBack)
                takeBack(handle, before);
            return error;
        }
        written += done;
    }
    return ERROR_SUCCESS;
}

} // namespace

void ReadingLogFile::create(const std::function<std::string()> &makeName)
{
    fileName_ = makeName();
    for (int retry = 0;; ++retry) {
        const DWORD error = createEmptyFile(fileName_);
        if (error == ERROR_SUCCESS)
            return;
        if (!nameTaken(error) || retry == kCreateRetries)
            throw logError(error);
        sleepUntilNextSecond();
        fileName_ = makeName();
    }
}

void ReadingLogFile::appendLine(std::string_view line)
{
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line).append("\r\n");

    // OPEN_EXISTING: a deleted log stays deleted.
    const HANDLE handle = CreateFileA(fileName_.c_str(), GENERIC_WRITE, kNoSharing, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw logError(GetLastError());
    OpenHandle file(handle);

    // No flush to the disk: the system's lazy writer puts the line there
    // within a second or so, and waiting for a slow disk on every line would
    // freeze the window.
    DWORD error = appendAll(handle, bytes);
    const DWORD closeError = file.close();
    if (error == ERROR_SUCCESS)
        error = closeError;
    if (error != ERROR_SUCCESS)
        throw logError(error);
}
