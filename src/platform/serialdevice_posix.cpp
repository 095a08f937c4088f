#include "serialdevice.h"

#include "clocks.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where other serial programs leave their UUCP lock files ("LCK..ttyUSB0").
// Debian links /var/lock to /run/lock; older systems keep only one of them.
constexpr std::array<std::string_view, 2> kLockDirectories = {"/run/lock", "/var/lock"};

bool sameDirectory(std::string_view first, std::string_view second)
{
    struct stat a
    {
    }, b{};
    return ::stat(std::string(first).c_str(), &a) == 0 && ::stat(std::string(second).c_str(), &b) == 0
           && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The lock directories, each once: looked up at the first open, as they do
// not move while the program runs.
const std::vector<std::string_view> &lockDirectories()
{
    static const std::vector<std::string_view> directories = [] {
        std::vector<std::string_view> distinct{kLockDirectories[0]};
        if (!sameDirectory(kLockDirectories[0], kLockDirectories[1]))
            distinct.push_back(kLockDirectories[1]);
        return distinct;
    }();
    return directories;
}

std::string baseName(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process a lock file names: ten ASCII digits in the usual form, four
// binary bytes in the oldest one; 0 when it names none.
pid_t lockOwner(const std::string &lockPath)
{
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size == static_cast<ssize_t>(sizeof(std::int32_t)) && (text[0] < ' ' || text[3] < ' ')) {
        std::int32_t binary = 0;
        std::copy(text, text + sizeof binary, reinterpret_cast<char *>(&binary));
        return static_cast<pid_t>(binary);
    }
    if (size <= 0)
        return 0;
    char *end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && pid <= 0x3fffffff ? static_cast<pid_t>(pid) : 0;
}

bool isRunning(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// We keep no lock file of our own (the kernel's TIOCEXCL and flock do that),
// but a program that guards the port only with one must not be disturbed
// while it runs. A lock whose process is gone is stale and ignored. The
// process of a live lock, or 0.
pid_t guardingProgram(const std::string &path)
{
    // The name the observer gave and the device it leads to.
    std::string names[2] = {baseName(path), {}};
    if (char *resolved = ::realpath(path.c_str(), nullptr)) {
        names[1] = baseName(resolved);
        std::free(resolved);
    }
    if (names[1] == names[0])
        names[1].clear();
    for (const std::string_view directory : lockDirectories()) {
        for (const std::string &name : names) {
            if (name.empty())
                continue;
            const pid_t owner = lockOwner(std::string(directory) + "/LCK.." + name);
            if (owner > 0 && owner != ::getpid() && isRunning(owner))
                return owner;
        }
    }
    return 0;
}

// "minicom, process 4242": the program's name where the system tells it.
std::string describeProcess(pid_t pid)
{
    const std::string number = "process " + std::to_string(pid);
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return number;
    char name[64] = {};
    const ssize_t size = ::read(fd, name, sizeof name - 1);
    ::close(fd);
    std::string program(name, size > 0 ? static_cast<std::size_t>(size) : 0);
    while (!program.empty() && (program.back() == '\n' || program.back() == '\0'))
        program.pop_back();
    return program.empty() ? number : program + ", " + number;
}

// What the open(2) of the device itself may answer, in the observer's terms.
PortFault faultOfOpening(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return {PortFaultKind::PermissionDenied, {}};
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return {PortFaultKind::NoSuchDevice, {}};
    case EBUSY:
        return {PortFaultKind::InUse, {}};
    case EISDIR:
        return {PortFaultKind::NotASerialPort, {}};
    default:
        return {PortFaultKind::OpenFailed, std::strerror(error)};
    }
}

// A terminal whose foreground belongs to another process group (our own
// controlling terminal while we run in the background) would stop the whole
// program with SIGTTOU at the first tcsetattr or write.
bool ownedByAnotherForeground(int fd)
{
    const pid_t foreground = ::tcgetpgrp(fd);
    return foreground > 0 && foreground != ::getpgrp();
}

int lastErrorOr(int fallback)
{
    return errno != 0 ? errno : fallback;
}

bool speedFor(int baudRate, speed_t &speed)
{
    struct Rate
    {
        int baud;
        speed_t code;
    };
    static constexpr Rate kRates[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const Rate &rate : kRates) {
        if (rate.baud == baudRate) {
            speed = rate.code;
            return true;
        }
    }
    return false;
}

tcflag_t characterSizeFor(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

} // namespace

SerialDevice::~SerialDevice()
{
    close();
}

int SerialDevice::open(const std::string &path)
{
    close();
    openFault_ = {};
    if (const pid_t holder = guardingProgram(path)) {
        openFault_ = {PortFaultKind::InUse, describeProcess(holder)};
        return EBUSY;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = lastErrorOr(ENOENT);
        openFault_ = faultOfOpening(error);
        return error;
    }
    // TIOCEXCL keeps later opens out, but not root's and not those through
    // another name made before it; flock is shared by every name of the
    // device and binds root as well.
    int error = 0;
    if (::tcgetattr(fd, &settingsAtOpen_) != 0) {
        error = lastErrorOr(ENOTTY);
        openFault_ = {PortFaultKind::NotASerialPort, {}};
    } else if (ownedByAnotherForeground(fd)) {
        error = EIO;
        openFault_ = {PortFaultKind::OpenFailed, "the terminal this program runs in"};
    } else if ((::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = lastErrorOr(EBUSY);
        openFault_ = {PortFaultKind::InUse, {}};
    }
    if (error != 0) {
        ::close(fd);
        return error;
    }
    fd_ = fd;
    return 0;
}

bool SerialDevice::isOpen() const
{
    return fd_ >= 0;
}

int SerialDevice::configure(const LineSettings &settings)
{
    speed_t speed = B0;
    if (!speedFor(settings.baudRate, speed) || settings.stopBits == StopBits::OneAndHalf)
        return EINVAL;
    termios raw = settingsAtOpen_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON
                                          | IXOFF | IXANY | INPCK);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    raw.c_cflag |= characterSizeFor(settings.dataBits) | CREAD | CLOCAL;
    if (settings.parity != Parity::None)
        raw.c_cflag |= PARENB | (settings.parity == Parity::Odd ? PARODD : 0);
    if (settings.stopBits == StopBits::Two)
        raw.c_cflag |= CSTOPB;
    if (settings.softwareFlow)
        raw.c_iflag |= IXON | IXOFF;
    if (settings.hardwareFlow)
        raw.c_cflag |= CRTSCTS;
    ::cfsetispeed(&raw, speed);
    ::cfsetospeed(&raw, speed);
    return ::tcsetattr(fd_, TCSANOW, &raw) == 0 ? 0 : lastErrorOr(EIO);
}

int SerialDevice::raiseModemLines()
{
    const int rts = TIOCM_RTS;
    const int dtr = TIOCM_DTR;
    const int rtsError = ::ioctl(fd_, TIOCMBIS, &rts) == 0 ? 0 : lastErrorOr(ENOTTY);
    const int dtrError = ::ioctl(fd_, TIOCMBIS, &dtr) == 0 ? 0 : lastErrorOr(ENOTTY);
    return rtsError != 0 ? rtsError : dtrError;
}

int SerialDevice::dropModemLines()
{
    const int rts = TIOCM_RTS;
    const int dtr = TIOCM_DTR;
    const int rtsError = ::ioctl(fd_, TIOCMBIC, &rts) == 0 ? 0 : lastErrorOr(ENOTTY);
    const int dtrError = ::ioctl(fd_, TIOCMBIC, &dtr) == 0 ? 0 : lastErrorOr(ENOTTY);
    return rtsError != 0 ? rtsError : dtrError;
}

int SerialDevice::purge()
{
    return ::tcflush(fd_, TCIOFLUSH) == 0 ? 0 : lastErrorOr(EIO);
}

void SerialDevice::purgeOutput()
{
    ::tcflush(fd_, TCOFLUSH);
}

int SerialDevice::write(const char *bytes, std::size_t size, int boundMs)
{
    const auto deadline = steadyNow() + std::chrono::milliseconds(boundMs);
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return lastErrorOr(EIO);
        pollfd writable{fd_, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, millisecondsUntil(deadline));
        if (ready == 0)
            return ETIMEDOUT;
        if (ready < 0 && errno != EINTR)
            return lastErrorOr(EIO);
        if ((writable.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return EIO;
    }
    return 0;
}

SerialDevice::Arrival SerialDevice::readSome(std::string &into, std::size_t maxBytes, int waitMs)
{
    pollfd readable{fd_, POLLIN, 0};
    int ready = ::poll(&readable, 1, waitMs);
    while (ready < 0 && errno == EINTR)
        ready = ::poll(&readable, 1, 0); // a signal cut the wait short: take what is there
    if (ready == 0)
        return Arrival::Silence;
    if (ready < 0 || (readable.revents & POLLIN) == 0) {
        lastReadError_ = ready < 0 ? lastErrorOr(EIO) : EIO;
        return Arrival::Gone;
    }
    const std::size_t start = into.size();
    into.resize(start + maxBytes);
    const ssize_t got = ::read(fd_, into.data() + start, maxBytes);
    into.resize(start + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got > 0)
        return Arrival::Bytes;
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return Arrival::Bytes; // readiness without bytes: none taken, the caller waits again
    lastReadError_ = got < 0 ? lastErrorOr(EIO) : EIO; // 0: the far end hung up
    return Arrival::Gone;
}

void SerialDevice::close()
{
    if (fd_ < 0)
        return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_); // releases the flock
    fd_ = -1;
}
