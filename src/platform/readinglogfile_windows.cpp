#include "readinglogfile_system.h"

#include "clocks.h"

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

namespace logsystem {

namespace {

constexpr DWORD kPastTheSecondMs = 5;

// No sharing: while another program has the file open, our open fails with
// ERROR_SHARING_VIOLATION, and nobody else can open it while we write.
constexpr DWORD kNoSharing = 0;
// Appending shares reading alone: a follower that reads the log and lets
// others write (Get-Content -Wait, a tail) does no harm, while a second
// writer, or a reader that lets nobody write, fails our open as before.
constexpr DWORD kAppendSharing = FILE_SHARE_READ;
// Writing, and reading the attributes that tell our own file from another.
constexpr DWORD kWriteAccess = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
// A symbolic link or junction at the name is opened itself, not followed;
// the identity check then refuses it.
constexpr DWORD kOpenFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

RunError unknownError(DWORD error)
{
    char text[48];
    std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3lu", static_cast<unsigned long>(error));
    return RunError(text);
}

RunError messageFor(DWORD error)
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

HANDLE nativeOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

std::optional<BY_HANDLE_FILE_INFORMATION> informationOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return std::nullopt;
    return information;
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION &information)
{
    const auto wide = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
    // The volume and file index alone: a creation time reported from a
    // filesystem that keeps none (as under Wine) moves with every write.
    return {information.dwVolumeSerialNumber, wide(information.nFileIndexHigh, information.nFileIndexLow), 0};
}

bool isPlainFile(HANDLE handle, const BY_HANDLE_FILE_INFORMATION &information)
{
    constexpr DWORD kNotPlain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return (information.dwFileAttributes & kNotPlain) == 0 && GetFileType(handle) == FILE_TYPE_DISK;
}

SystemError closeHandle(HANDLE handle)
{
    return CloseHandle(handle) ? kNoError : GetLastError();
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

} // namespace

NewFile createNewFile(const std::string &name)
{
    // CREATE_NEW fails on any name that exists, a link included.
    const HANDLE handle =
        CreateFileA(name.c_str(), kWriteAccess, kNoSharing, nullptr, CREATE_NEW, kOpenFlags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {GetLastError(), std::nullopt};
    NewFile made;
    const std::optional<BY_HANDLE_FILE_INFORMATION> information = informationOf(handle);
    const SystemError infoError = information ? kNoError : GetLastError();
    if (information)
        made.identity = identityOf(*information);
    const SystemError closeError = closeHandle(handle);
    made.error = infoError != kNoError ? infoError : closeError;
    return made;
}

bool isNameTaken(SystemError error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

void sleepUntilNextSecond()
{
    Sleep(static_cast<DWORD>(millisecondsToNextSecond()) + kPastTheSecondMs);
}

RunError createFailure(SystemError error)
{
    return messageFor(error);
}

RunError writeFailure(SystemError error)
{
    return messageFor(error);
}

bool nameHoldsAnotherThan(const std::string &name, const std::optional<FileIdentity> &ours)
{
    // No data access asked for: this open works while another program holds
    // the file without sharing.
    const HANDLE handle =
        CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, kOpenFlags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const std::optional<BY_HANDLE_FILE_INFORMATION> information = informationOf(handle);
    const bool another =
        information && (!isPlainFile(handle, *information) || !ours || identityOf(*information) != *ours);
    CloseHandle(handle);
    return another;
}

// OPEN_EXISTING: a deleted log stays deleted.
AppendHandle::AppendHandle(const std::string &name)
    : handle_(reinterpret_cast<std::intptr_t>(
        CreateFileA(name.c_str(), kWriteAccess, kAppendSharing, nullptr, OPEN_EXISTING, kOpenFlags, nullptr)))
{
    if (nativeOf(handle_) == INVALID_HANDLE_VALUE)
        openError_ = GetLastError();
}

AppendHandle::~AppendHandle()
{
    if (nativeOf(handle_) != INVALID_HANDLE_VALUE)
        CloseHandle(nativeOf(handle_));
}

std::optional<FileIdentity> AppendHandle::regularFileIdentity() const
{
    const HANDLE handle = nativeOf(handle_);
    const std::optional<BY_HANDLE_FILE_INFORMATION> information = informationOf(handle);
    if (!information || !isPlainFile(handle, *information))
        return std::nullopt;
    return identityOf(*information);
}

// No flush to the disk: the system's lazy writer puts the line there within
// a second or so, and waiting for a slow disk on every line would freeze the
// window.
SystemError AppendHandle::append(std::string_view bytes)
{
    const HANDLE handle = nativeOf(handle_);
    LARGE_INTEGER before{};
    const bool canTakeBack = GetFileSizeEx(handle, &before) != 0;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 0x40000000));
        DWORD done = 0;
        OVERLAPPED position = atEndOfFile();
        SystemError error = kNoError;
        if (!WriteFile(handle, bytes.data() + written, chunk, &done, &position))
            error = GetLastError();
        else if (done == 0)
            error = ERROR_DISK_FULL; // nothing written and no reason: no room
        if (error != kNoError) {
            if (written > 0 && canTakeBack)
                takeBack(handle, before);
            return error;
        }
        written += done;
    }
    return kNoError;
}

SystemError AppendHandle::close()
{
    return closeHandle(
        nativeOf(std::exchange(handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))));
}

} // namespace logsystem
