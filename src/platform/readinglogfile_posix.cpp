#include "readinglogfile.h"

#include "runerror.h"

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

namespace {

// Two starts within one second would get the same name; the later one waits
// for the next second rather than touch the earlier run's log.
constexpr int kCreateRetries = 3;
constexpr long kPastTheSecondNs = 5'000'000;

RunError unknownError(int error)
{
    char text[48];
    std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3d", error);
    return RunError(text);
}

RunError logError(int error)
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

// Creating with O_CREAT, a missing entry can only be a folder on the way.
RunError createError(int error)
{
    return error == ENOENT ? RunError("Invalid filename") : logError(error);
}

// Owns one descriptor and closes it exactly once, also when an error leaves
// the function early.
class OpenFile
{
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Returns 0 or the error of the close. Linux releases the descriptor
    // even when close reports EINTR, and the data was written before, so
    // that is no failure.
    int close()
    {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int fd_;
};

void sleepUntilNextSecond()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec pause{0, 1'000'000'000L - now.tv_nsec + kPastTheSecondNs};
    if (pause.tv_nsec >= 1'000'000'000L) {
        pause.tv_sec = 1;
        pause.tv_nsec -= 1'000'000'000L;
    }
    while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
    }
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

// Returns 0, or the error that kept the new empty file from being made.
int createEmptyFile(const std::string &name)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return errno;
    const int error = OpenFile(fd).close();
    if (error == 0)
        syncFolderOf(name);
    return error;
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

// Linux has no exclusive open. A write lease is granted only while no other
// descriptor has the file open, so it tells whether another program holds
// the log; while we hold it, another program's open waits until we let go.
// Returns whether the lease was taken, or throws "Access denied" when the file
// is held. Where no lease can be had (a filesystem without them, a special
// file, a file another user owns) the line is written without the check: the
// observer's data matters more than the check.
bool takeSoleUse(int fd)
{
    if (onSmbShare(fd))
        return false;
    // Another program's open breaks the lease with a signal to us; SIGIO would
    // end the program, SIGURG is ignored unless someone asks for it.
    fcntl(fd, F_SETSIG, SIGURG);
    if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0)
        return true;
    if (errno == EAGAIN || errno == EBUSY)
        throw logError(EAGAIN);
    return false;
}

void releaseSoleUse(int fd)
{
    fcntl(fd, F_SETLEASE, F_UNLCK);
}
#else
// Other systems offer neither an exclusive open nor a lease: write unchecked.
bool takeSoleUse(int)
{
    return false;
}

void releaseSoleUse(int) {}
#endif

// Writes all bytes at the end of the file. A line that does not fit is taken
// back out, so the log never keeps half a line that the next one would run
// into. Returns 0 or the error.
int appendAll(int fd, std::string_view bytes)
{
    struct stat before = {};
    const bool canTakeBack = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int error = n < 0 ? errno : ENOSPC; // nothing written and no reason: no room
        if (written > 0 && canTakeBack) {
            // Should even this fail, the partial line stays; the write's error
            // is what the observer needs to hear about.
            [[maybe_unused]] const int takenBack = ftruncate(fd, before.st_size);
        }
        return error;
    }
    return 0;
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

} // namespace

void ReadingLogFile::create(const std::function<std::string()> &makeName)
{
    fileName_ = makeName();
    for (int retry = 0;; ++retry) {
        const int error = createEmptyFile(fileName_);
        if (error == 0)
            return;
        if (error != EEXIST || retry == kCreateRetries)
            throw createError(error);
        sleepUntilNextSecond();
        fileName_ = makeName();
    }
}

void ReadingLogFile::appendLine(std::string_view line)
{
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line).append("\r\n");

    // No O_CREAT: a deleted log stays deleted. O_NONBLOCK makes an open that
    // would wait for another program's lease fail at once instead.
    const int fd = ::open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw logError(errno);
    OpenFile file(fd);

    const bool leased = takeSoleUse(fd);
    int error = appendAll(fd, bytes);
    if (error == 0)
        startWriteback(fd);
    if (leased)
        releaseSoleUse(fd);
    const int closeError = file.close();
    if (error == 0)
        error = closeError;
    if (error != 0)
        throw logError(error);
}
