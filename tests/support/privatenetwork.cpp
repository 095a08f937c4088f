/*
 * Moves the calling process into a network namespace, brings up its loopback, then enters a mount
 * namespace where three files from the caller's folder cover those in /etc. Each step reports by
 * text: empty means done, anything else is the reason it stopped. The names step runs only once
 * the loopback is up, and the variant that writes the files does so first, since a bind mount
 * needs its source to exist.
 */
#include "privatenetwork.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads errno, so call it straight after the failed call, before anything else can overwrite it.
std::string failure(const char *step)
{
    return std::string(step) + ": " + std::strerror(errno);
}

bool isFile(const char *path)
{
    struct stat status
    {
    };
    return ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

std::string bringUpLoopback()
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return failure("socket");
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(probe, SIOCGIFFLAGS, &loopback) == 0;
    if (up) {
        // The flags were read first so that adding IFF_UP keeps the others as they are.
        loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
        up = ::ioctl(probe, SIOCSIFFLAGS, &loopback) == 0;
    }
    // Built before the close below, which could change errno.
    const std::string problem = up ? std::string() : failure("bringing up lo");
    ::close(probe);
    return problem;
}

std::string bindNameFiles(const std::string &folder)
{
    // All three are checked before the namespace is entered, so a missing one leaves the process
    // in its old one.
    for (const char *target : {"/etc/hosts", "/etc/resolv.conf", "/etc/nsswitch.conf"}) {
        if (!isFile(target))
            return std::string(target) + " is missing, nothing to stand in for";
    }
    if (::unshare(CLONE_NEWNS) != 0)
        return failure("a mount namespace");
    // Without this the bindings below would reach the machine's own
    // namespace through shared mounts. Where it fails (a chroot whose root
    // is no mount point) nothing is bound.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failure("making the mounts private");
    for (const char *name : {"hosts", "resolv.conf", "nsswitch.conf"}) {
        const std::string source = folder + "/" + name;
        const std::string target = std::string("/etc/") + name;
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return failure(("binding " + target).c_str());
    }
    // A name-service cache daemon would answer from the machine's resolver.
    for (const char *cache : {"/run/nscd", "/var/run/nscd"}) {
        struct stat status
        {
        };
        // An empty tmpfs over the directory hides the daemon's socket, so lookups fall back to the
        // files bound above.
        if (::stat(cache, &status) == 0 && S_ISDIR(status.st_mode)
            && ::mount("none", cache, "tmpfs", 0, nullptr) != 0)
            return failure("hiding the name-service cache");
    }
    return {};
}

} // namespace

PrivateNetwork enterPrivateNetwork(const std::string &folder)
{
    if (::geteuid() != 0)
        return {"a network namespace of its own needs root", "namespaces of its own need root"};
    if (::unshare(CLONE_NEWNET) != 0) {
        const std::string problem = failure("a network namespace");
        return {problem, problem};
    }
    PrivateNetwork result;
    result.networkProblem = bringUpLoopback();
    // Without a loopback the names are not tried, and both fields carry the same reason.
    result.namesProblem = result.networkProblem.empty() ? bindNameFiles(folder) : result.networkProblem;
    return result;
}

PrivateNetwork enterPrivateNetworkWithNames(const std::string &folder, const std::string &hosts,
                                            int nameServerWaitS)
{
    const auto write = [&](const char *name, const std::string &text) {
        std::ofstream file(folder + "/" + name, std::ios::binary | std::ios::trunc);
        file << text;
        // Flushed before the test, so an error that shows only when the buffer is written out
        // still counts.
        return bool(file.flush());
    };
    const std::string resolver =
        "nameserver 127.0.0.1\noptions timeout:" + std::to_string(nameServerWaitS) + " attempts:1\n";
    if (!write("hosts", hosts) || !write("resolv.conf", resolver)
        || !write("nsswitch.conf", "hosts: files dns\n"))
        return {"cannot write the name files", "cannot write the name files"};
    return enterPrivateNetwork(folder);
}
