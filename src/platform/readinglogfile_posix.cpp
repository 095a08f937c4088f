#include "readinglogfile_system.h"

#include "clocks.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

namespace logsystem {

namespace {

constexpr long kPastTheSecondNs = 5'000'000;

SystemError lastError()
{
    return static_cast<SystemError>(errno);
}

RunError unknownError(int error)
{
    char text[48];
    std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3d", error);
    return RunError(text);
}

RunError messageFor(int error)
{
    switch (error) {
    case ENOENT:
        return RunError("File not found");
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return RunError("Invalid filename");
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:
    case EAGAIN: // held by another program (a lease, or an open that would wait for one)
    case EBUSY:
        return RunError("Access denied");
    case EMFILE:
    case ENFILE:
        return RunError("Too many open files");
    case ENOSPC:
    case EDQUOT:
    case EFBIG: // the file-size limit: the line did not fit, as on a full disk
        return RunError("Disk Full");
    default:
        return unknownError(error);
    }
}

// What a name or a descriptor leads to.
struct Found
{
    bool regularFile = false;
    FileIdentity identity;
};

#ifdef __linux__
// statx also gives the creation time, where the filesystem keeps one.
std::optional<Found> find(int folder, const char *path, int flags)
{
    struct statx status = {};
    if (statx(folder, path, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0)
        return std::nullopt;
    constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
    const std::uint64_t created =
        (status.stx_mask & STATX_BTIME) != 0
            ? static_cast<std::uint64_t>(status.stx_btime.tv_sec) * kNsPerSecond + status.stx_btime.tv_nsec
            : 0;
    const std::uint64_t device = (std::uint64_t{status.stx_dev_major} << 32) | status.stx_dev_minor;
    return Found{S_ISREG(status.stx_mode), {device, status.stx_ino, created}};
}

std::optional<Found> findOpen(int fd)
{
    return find(fd, "", AT_EMPTY_PATH);
}

std::optional<Found> findAt(const std::string &name)
{
    return find(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW);
}
#else
Found foundOf(const struct stat &status)
{
    return {S_ISREG(status.st_mode),
            {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), 0}};
}

std::optional<Found> findOpen(int fd)
{
    struct stat status = {};
    return fstat(fd, &status) == 0 ? std::optional<Found>(foundOf(status)) : std::nullopt;
}

std::optional<Found> findAt(const std::string &name)
{
    struct stat status = {};
    return lstat(name.c_str(), &status) == 0 ? std::optional<Found>(foundOf(status)) : std::nullopt;
}
#endif

// Linux releases the descriptor even when close reports EINTR, and the data
// was written before, so that is no failure.
SystemError closeDescriptor(int fd)
{
    return ::close(fd) == 0 || errno == EINTR ? kNoError : lastError();
}

// A new file's name must reach the disk too, or a power cut can take the whole
// log with it. Best effort: a folder we may not open for reading still gets
// its log.
void syncFolderOf(const std::string &name)
{
    const std::string::size_type slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    ::close(fd);
}

#ifdef __linux__
// SMB mounts refuse a write lease unless the server granted write caching, so
// the check would turn every append into "Access denied"; and the lease could
// only see programs on this computer anyway.
constexpr unsigned long kCifsMagic = 0xFF534D42;
constexpr unsigned long kSmb2Magic = 0xFE534D42;

bool onSmbShare(int fd)
{
    struct statfs fs = {};
    if (fstatfs(fd, &fs) != 0)
        return false;
    const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL;
    return type == kCifsMagic || type == kSmb2Magic;
}

// Linux has no exclusive open. A read lease is granted only while nobody
// has the file open for writing, so it tells whether another program writes
// to the log, while programs that only read it (tail -f, a plot) do not
// count. It is asked on a descriptor of our own for reading, before ours
// for writing exists (that would refuse the lease too), and let go at once:
// a writer that opens in the moment between is not seen, but its lines and
// ours, both appended, still do not mix. Where no lease can be had (a
// filesystem without them, a file another user owns) the line is written
// without the check: the observer's data matters more than the check.
bool anotherWriterHolds(const std::string &name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false; // the open for writing tells what is wrong
    bool held = false;
    struct stat status = {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && !onSmbShare(fd)) {
        // A writer's open breaks the lease with a signal to us; SIGIO would
        // end the program, SIGURG is ignored unless someone asks for it.
        fcntl(fd, F_SETSIG, SIGURG);
        if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
            fcntl(fd, F_SETLEASE, F_UNLCK);
        else
            held = errno == EAGAIN || errno == EBUSY;
    }
    ::close(fd);
    return held;
}
#else
// Other systems offer neither an exclusive open nor a lease: write unchecked.
bool anotherWriterHolds(const std::string &)
{
    return false;
}
#endif

// A write past the file-size limit raises SIGXFSZ, one into a pipe whose
// reader has gone SIGPIPE, and either ends the program unless it says
// otherwise. Held back around the write and then discarded, they leave only
// the write's own error (EFBIG, EPIPE) for the error box. Only this thread's
// mask changes, and only for the write: the rest of the program keeps its
// signals as they were, and so do the programs it starts.
class WriteSignalsHeldBack
{
public:
    WriteSignalsHeldBack()
    {
        sigemptyset(&held_);
        sigaddset(&held_, SIGXFSZ);
        sigaddset(&held_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &held_, &previous_);
    }
    WriteSignalsHeldBack(const WriteSignalsHeldBack &) = delete;
    WriteSignalsHeldBack &operator=(const WriteSignalsHeldBack &) = delete;

    ~WriteSignalsHeldBack()
    {
        for (const int signal : {SIGXFSZ, SIGPIPE})
            discardIfRaised(signal);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    // A signal the caller had blocked already is left for the caller.
    void discardIfRaised(int signal)
    {
        sigset_t pending;
        if (sigismember(&previous_, signal) == 1 || sigpending(&pending) != 0
            || sigismember(&pending, signal) != 1)
            return;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        const timespec noWait{0, 0};
        sigtimedwait(&one, nullptr, &noWait);
    }

    sigset_t held_{};
    sigset_t previous_{};
};

// Writes all bytes at the end of the file; a line that does not fit is taken
// back out. Returns the error, if any.
SystemError appendAll(int fd, std::string_view bytes)
{
    struct stat before = {};
    const bool canTakeBack = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    const WriteSignalsHeldBack heldBack;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const SystemError error =
            n < 0 ? lastError() : SystemError{ENOSPC}; // nothing written, no reason: no room
        if (written > 0 && canTakeBack) {
            // Should even this fail, the partial line stays; the write's error
            // is what the observer needs to hear about.
            [[maybe_unused]] const int takenBack = ftruncate(fd, before.st_size);
        }
        return error;
    }
    return kNoError;
}

// Hands the line to the disk at once without waiting for it: the filesystem
// commits it within seconds (ext4: 5 s), so a power cut costs at most the last
// few readings, while waiting for a slow card or a sleeping disk on every line
// would freeze the window for as long as the disk takes.
void startWriteback(int fd)
{
#ifdef __linux__
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    static_cast<void>(fd); // the system writes it back within its own interval
#endif
}

int descriptorOf(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

} // namespace

NewFile createNewFile(const std::string &name)
{
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return {lastError(), std::nullopt};
    NewFile made;
    const std::optional<Found> found = findOpen(fd);
    const SystemError statError = found ? kNoError : lastError();
    if (found)
        made.identity = found->identity;
    const SystemError closeError = closeDescriptor(fd);
    made.error = statError != kNoError ? statError : closeError;
    if (made.error == kNoError)
        syncFolderOf(name);
    return made;
}

bool isNameTaken(SystemError error)
{
    return error == EEXIST;
}

void sleepUntilNextSecond()
{
    const long pauseNs = millisecondsToNextSecond() * 1'000'000L + kPastTheSecondNs;
    timespec pause{pauseNs / 1'000'000'000L, pauseNs % 1'000'000'000L};
    while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
    }
}

// Creating with O_CREAT, a missing entry can only be a folder on the way.
RunError createFailure(SystemError error)
{
    return error == ENOENT ? RunError("Invalid filename") : messageFor(static_cast<int>(error));
}

RunError writeFailure(SystemError error)
{
    return messageFor(static_cast<int>(error));
}

bool nameHoldsAnotherThan(const std::string &name, const std::optional<FileIdentity> &ours)
{
    const std::optional<Found> found = findAt(name);
    return found && (!found->regularFile || !ours || found->identity != *ours);
}

// O_NOFOLLOW: a link at the name fails the open. O_NONBLOCK: an open that
// would wait (for a pipe's reader, for another program's lease) fails at
// once instead; on a regular file it changes nothing else.
AppendHandle::AppendHandle(const std::string &name) : heldByAnotherWriter_(anotherWriterHolds(name))
{
    handle_ = ::open(name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (handle_ < 0)
        openError_ = lastError();
}

AppendHandle::~AppendHandle()
{
    if (handle_ >= 0)
        ::close(descriptorOf(handle_));
}

std::optional<FileIdentity> AppendHandle::regularFileIdentity() const
{
    const std::optional<Found> found = findOpen(descriptorOf(handle_));
    if (!found || !found->regularFile)
        return std::nullopt;
    return found->identity;
}

SystemError AppendHandle::append(std::string_view bytes)
{
    if (heldByAnotherWriter_)
        return static_cast<SystemError>(EAGAIN);
    const int fd = descriptorOf(handle_);
    const SystemError error = appendAll(fd, bytes);
    if (error == kNoError)
        startWriteback(fd);
    return error;
}

SystemError AppendHandle::close()
{
    return closeDescriptor(descriptorOf(std::exchange(handle_, -1)));
}

} // namespace logsystem
