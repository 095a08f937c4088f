/*
 * Opens a pseudo-terminal pair and manages a symlink to its slave. create() hands out an object
 * only once both descriptors are open and configured, so the destructor can close them without
 * checks. The link functions work on paths alone and share no state with the class.
 */
#include "pseudoterminal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The open slave, raw, or -1.
int openRawSlave(const std::string &slavePath)
{
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave < 0)
        return -1;
    termios settings{};
    if (::tcgetattr(slave, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::cfsetispeed(&settings, B115200);
        ::cfsetospeed(&settings, B115200);
        if (::tcsetattr(slave, TCSANOW, &settings) == 0)
            return slave;
    }
    ::close(slave);
    return -1;
}

bool isSymlinkOrMissing(const std::string &path)
{
    struct stat info
    {
    };
    // lstat() looks at the link itself, so a dangling one still counts as a symlink. A failure
    // other than ENOENT says nothing about what is there, so the path is then left alone.
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    return S_ISLNK(info.st_mode);
}

} // namespace

PseudoTerminal::PseudoTerminal(int master, int slave, std::string slavePath)
    : master_(master), slave_(slave), slavePath_(std::move(slavePath))
{}

PseudoTerminal::~PseudoTerminal()
{
    ::close(slave_);
    ::close(master_);
}

std::unique_ptr<PseudoTerminal> PseudoTerminal::create()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return nullptr;
    char name[PATH_MAX] = {};
    int packetMode = 1;
    // The chain stops at the first failure; the slave can be opened only after grantpt() and
    // unlockpt().
    const bool ready = ::fcntl(master, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(master, F_SETFL, O_NONBLOCK) == 0
                       && ::grantpt(master) == 0 && ::unlockpt(master) == 0
                       && ::ptsname_r(master, name, sizeof name) == 0;
    const int slave = ready ? openRawSlave(name) : -1;
    if (slave < 0 || ::ioctl(master, TIOCPKT, &packetMode) != 0) {
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return nullptr;
    }
    return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(master, slave, name));
}

bool pointLinkAt(const std::string &linkPath, const std::string &target)
{
    if (!isSymlinkOrMissing(linkPath))
        return false;
    // symlink() cannot overwrite, so the new link is made beside the old one and renamed over it.
    // A leftover from an interrupted attempt would make symlink() fail, hence the unlink() first.
    const std::string fresh = linkPath + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) != 0)
        return false;
    if (::rename(fresh.c_str(), linkPath.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

void removeLink(const std::string &linkPath)
{
    struct stat info
    {
    };
    if (::lstat(linkPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        ::unlink(linkPath.c_str());
}
