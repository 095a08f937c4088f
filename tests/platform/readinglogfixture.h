#pragma once

// What the reading log's test needs from the system it runs on, each
// system's own calls in one place: the handles this process holds open, the
// links and pipes that can take a file's name, the error number of a name
// still taken, and why a case written for the other system cannot run here.

#include <QString>
#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "restrictedchild.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

// Why a case cannot run on this system; empty on the system it was written
// for.
inline QString onlyOnLinux([[maybe_unused]] const char *whyNotOnWindows)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(whyNotOnWindows);
#else
    return {};
#endif
}

inline QString onlyOnWindows([[maybe_unused]] const char *whyNotOnLinux)
{
#ifdef Q_OS_WIN
    return {};
#else
    return QString::fromUtf8(whyNotOnLinux);
#endif
}

// What the two systems rightly do differently.
template <typename Value>
Value linuxOrWindows([[maybe_unused]] Value onLinux, [[maybe_unused]] Value onWindows)
{
#ifdef Q_OS_WIN
    return onWindows;
#else
    return onLinux;
#endif
}

// A name still taken after the retries fails with the system's own number:
// EEXIST, ERROR_FILE_EXISTS.
inline QString nameStillTaken()
{
    return linuxOrWindows(QStringLiteral("Unknown Run-Time error : 017"),
                          QStringLiteral("Unknown Run-Time error : 080"));
}

// The descriptors or handles this process has open, so a test can tell
// that nothing was left open.
inline int openHandles()
{
#ifdef Q_OS_WIN
    // GetProcessHandleCount reports none under Wine; probing each handle
    // value (multiples of four) works on both.
    constexpr ULONG_PTR kHighestProbedHandle = 4 * 4096;
    int count = 0;
    for (ULONG_PTR value = 4; value <= kHighestProbedHandle; value += 4) {
        DWORD flags = 0;
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    }
    return count;
#else
    return openDescriptors();
#endif
}

inline bool makeHardLink(const char *existing, const char *name)
{
#ifdef Q_OS_WIN
    return CreateHardLinkA(name, existing, nullptr) != 0;
#else
    return link(existing, name) == 0;
#endif
}

// The cases that need these run on Linux only: Windows grants symbolic links
// only with a privilege (and Wine reports them made without making them),
// and keeps its pipes outside the file system.
inline bool makeSymbolicLink([[maybe_unused]] const char *target, [[maybe_unused]] const char *name)
{
#ifdef Q_OS_WIN
    return false;
#else
    return symlink(target, name) == 0;
#endif
}

inline bool makeNamedPipe([[maybe_unused]] const char *name)
{
#ifdef Q_OS_WIN
    return false;
#else
    return mkfifo(name, 0600) == 0;
#endif
}

#ifdef Q_OS_WIN
// Another handle on the log, as another program holds it: reading or
// appending, sharing reading, writing and deleting as asked.
class SharingHolder
{
public:
    SharingHolder(const char *name, bool appends, bool sharesRead, bool sharesWrite, bool sharesDelete)
        : handle_(CreateFileA(name, appends ? FILE_APPEND_DATA : GENERIC_READ,
                              (sharesRead ? FILE_SHARE_READ : 0) | (sharesWrite ? FILE_SHARE_WRITE : 0)
                                  | (sharesDelete ? FILE_SHARE_DELETE : 0),
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {}
    ~SharingHolder() { release(); }
    SharingHolder(const SharingHolder &) = delete;
    SharingHolder &operator=(const SharingHolder &) = delete;

    bool holds() const { return handle_ != INVALID_HANDLE_VALUE; }
    void release()
    {
        if (holds())
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};
#endif
