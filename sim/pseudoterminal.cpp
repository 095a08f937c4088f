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

bool makeSlaveRaw(const std::string &slavePath)
{
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return false;
    termios settings{};
    bool ok = ::tcgetattr(slave, &settings) == 0;
    if (ok) {
        ::cfmakeraw(&settings);
        ::cfsetispeed(&settings, B115200);
        ::cfsetospeed(&settings, B115200);
        ok = ::tcsetattr(slave, TCSANOW, &settings) == 0;
    }
    ::close(slave);
    return ok;
}

bool isSymlinkOrMissing(const std::string &path)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    return S_ISLNK(info.st_mode);
}

} // namespace

PseudoTerminal::PseudoTerminal(int master, std::string slavePath)
    : master_(master), slavePath_(std::move(slavePath))
{}

PseudoTerminal::~PseudoTerminal()
{
    ::close(master_);
}

std::unique_ptr<PseudoTerminal> PseudoTerminal::create()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return nullptr;
    char name[PATH_MAX] = {};
    int packetMode = 1;
    const bool ok = ::fcntl(master, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(master, F_SETFL, O_NONBLOCK) == 0
                    && ::grantpt(master) == 0 && ::unlockpt(master) == 0
                    && ::ptsname_r(master, name, sizeof name) == 0 && makeSlaveRaw(name)
                    && ::ioctl(master, TIOCPKT, &packetMode) == 0;
    if (!ok) {
        ::close(master);
        return nullptr;
    }
    return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(master, name));
}

bool pointLinkAt(const std::string &linkPath, const std::string &target)
{
    if (!isSymlinkOrMissing(linkPath))
        return false;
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
