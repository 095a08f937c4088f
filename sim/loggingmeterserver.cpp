/*
 * Runs one worker thread that loops over serving sessions: each reads bytes, cuts them into
 * requests, asks the meter for an answer and writes it back. The worker waits in a poll that also
 * watches a wake pipe; stop() and plugIn() set an atomic flag first and then write a byte there,
 * so the worker leaves its wait and looks at the flags again. A session that ends, by a wake, a
 * lost client or a pulled cable, returns to the loop, which opens whatever is absent and starts
 * the next one.
 */
#include "loggingmeterserver.h"

#include "pseudoterminal.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A stray run of bytes without any "x" must not grow the inbox for ever.
constexpr std::size_t kMostInbox = 4096;

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    // The -1 left behind makes a second close of the same variable do nothing.
    fd = -1;
}

// A listening socket on a numeric address, never looked up by name.
int listenOn(const std::string &address, std::uint16_t &port)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is bound again after each client, and a closed connection lingering in TIME_WAIT
    // could otherwise make that bind fail.
    const int on = 1;
    bool ok = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0
              && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 1) == 0;
    // Port 0 comes back as the port the system picked, so later calls with the same variable
    // listen on that one again.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (ok && ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) == 0)
        port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                                 : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    ::freeaddrinfo(found);
    if (!ok && fd >= 0)
        ::close(fd);
    return ok ? fd : -1;
}

} // namespace

LoggingMeterServer::LoggingMeterServer(LoggingMeter &meter) : meter_(meter) {}

LoggingMeterServer::~LoggingMeterServer()
{
    stop();
}

bool LoggingMeterServer::startOnPty(const std::string &linkPath)
{
    linkPath_ = linkPath;
    overTcp_ = false;
    int wake[2];
    // Neither end may block: waitFor() reads the pipe until it is empty, which would hang on a
    // blocking one.
    if (worker_.joinable() || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    // Done before the thread starts, so that a failure reaches the caller and portName() is ready
    // on return.
    if (!plugPty()) {
        stop();
        return false;
    }
    stopping_ = false;
    worker_ = std::thread([this] { run(); });
    return true;
}

bool LoggingMeterServer::startOnTcp(const std::string &address, std::uint16_t port)
{
    address_ = address;
    port_ = port;
    overTcp_ = true;
    int wake[2];
    if (worker_.joinable() || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    listener_ = listenOn(address_, port_);
    if (listener_ < 0) {
        stop();
        return false;
    }
    // An earlier stop() leaves this true, and run() would then end at once.
    stopping_ = false;
    worker_ = std::thread([this] { run(); });
    return true;
}

void LoggingMeterServer::stop()
{
    stopping_ = true;
    if (wakeWrite_ >= 0) {
        const char byte = 's';
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);
    }
    // Joined before anything is closed, since the worker uses these descriptors until it ends.
    if (worker_.joinable())
        worker_.join();
    unplugPty();
    closeFd(listener_);
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
}

std::string LoggingMeterServer::portName() const
{
    // An IPv6 address needs brackets to set its colons apart from the port's: "::1" with port 4000
    // gives "[::1]:4000".
    if (overTcp_)
        return (address_.find(':') != std::string::npos ? "[" + address_ + "]" : address_) + ":"
               + std::to_string(port_);
    // The worker changes ptyPath_ under this lock when the cable goes and comes back.
    const std::lock_guard lock(mutex_);
    return linkPath_.empty() ? ptyPath_ : linkPath_;
}

void LoggingMeterServer::plugIn()
{
    pluggedIn_ = true;
    const char byte = 'p';
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);
}

bool LoggingMeterServer::plugPty()
{
    // The new pty stays local until the link points at it; if either step fails, the members keep
    // what they had.
    auto fresh = PseudoTerminal::create();
    if (!fresh || (!linkPath_.empty() && !pointLinkAt(linkPath_, fresh->slavePath())))
        return false;
    const std::lock_guard lock(mutex_);
    ptyPath_ = fresh->slavePath();
    pty_ = std::move(fresh);
    return true;
}

// The link goes first, so a client that sees its port fail finds no port.
void LoggingMeterServer::unplugPty()
{
    if (!linkPath_.empty() && pty_)
        removeLink(linkPath_);
    const std::lock_guard lock(mutex_);
    ptyPath_.clear();
    pty_.reset();
}

int LoggingMeterServer::waitFor(int fd, short events, int ms)
{
    // The wake pipe comes first, so that a call with fd -1 polls it alone and serves as a sleep
    // that can be cut short.
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {fd, events, 0}};
    const int ready = ::poll(fds, fd >= 0 ? 2 : 1, ms);
    // An interrupting signal counts as a timeout, with no events.
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    // Emptied so that old bytes do not end the next wait too. A wake wins over events on fd.
    if (fds[0].revents != 0) {
        char drain[16];
        while (::read(wakeRead_, drain, sizeof drain) > 0) {
        }
        return -1;
    }
    return fds[1].revents;
}

void LoggingMeterServer::run()
{
    while (!stopping_) {
        if (overTcp_)
            serveTcp();
        else
            servePty();
    }
}

// Until the cable is back (by itself after the fault's time, or plugIn()).
void LoggingMeterServer::pullCable(bool overTcp)
{
    // Cleared before the port goes, so that a plugIn() from a caller who sees it vanish is not
    // overwritten.
    pluggedIn_ = false;
    if (overTcp)
        closeFd(listener_);
    else
        unplugPty();
    const int downMs = meter_.pulledMs();
    const auto back = Clock::now() + std::chrono::milliseconds(downMs);
    // The time left is worked out afresh from a fixed end, so an early wake does not lengthen the
    // absence: of 500 ms, a wake after 200 leaves about 300. A negative pulledMs() waits for
    // plugIn() or stop() alone.
    while (!stopping_ && !pluggedIn_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(back - Clock::now()).count();
        if (downMs >= 0 && left <= 0)
            break;
        waitFor(-1, 0, downMs >= 0 ? static_cast<int>(left) : -1);
    }
    pluggedIn_ = true;
    if (stopping_)
        return;
    // If reopening fails, the next serveTcp() or servePty() tries again.
    if (overTcp)
        listener_ = listenOn(address_, port_);
    else
        plugPty();
}

void LoggingMeterServer::servePty()
{
    if (!pty_ && !plugPty()) {
        waitFor(-1, 0, 50);
        return;
    }
    std::string inbox;
    while (!stopping_) {
        const int master = pty_->master();
        const int revents = waitFor(master, POLLIN, -1);
        if (revents < 0)
            return;
        // Poll reports the hang-up of a closed client side at once, so without the pause this loop
        // would spin.
        if ((revents & POLLIN) == 0) {
            waitFor(-1, 0, 5); // no client has it open: nothing to read until one does
            continue;
        }
        char packet[1024];
        const ssize_t count = ::read(master, packet, sizeof packet);
        if (count <= 0)
            continue;
        // In packet mode the first byte of each read tells data from a status change; only data
        // goes to the inbox, without that byte.
        if (packet[0] != TIOCPKT_DATA) {
            if (packet[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE))
                inbox.clear(); // the client starts afresh
            continue;
        }
        inbox.append(packet + 1, static_cast<std::size_t>(count - 1));
        if (!answerRequests(inbox, master, false))
            return;
    }
}

void LoggingMeterServer::serveTcp()
{
    if (listener_ < 0)
        listener_ = listenOn(address_, port_);
    if (listener_ < 0 || waitFor(listener_, POLLIN, -1) <= 0)
        return;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return;
    // Like the bridge, one client at a time: a second is refused meanwhile.
    closeFd(listener_);
    const int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string inbox;
    while (!stopping_) {
        const int revents = waitFor(connection, POLLIN, -1);
        if (revents < 0)
            break;
        char bytes[1024];
        const ssize_t count = ::recv(connection, bytes, sizeof bytes, 0);
        if (count <= 0)
            break;
        inbox.append(bytes, static_cast<std::size_t>(count));
        // pullCable() has already waited out the absence, so the old connection closes only now.
        if (!answerRequests(inbox, connection, true)) {
            closeFd(connection);
            return;
        }
    }
    closeFd(connection);
}

bool LoggingMeterServer::answerRequests(std::string &inbox, int fd, bool overTcp)
{
    // One read may hold several requests or part of one: "axbxc" gives "a", then "b", and leaves
    // "c" for the next read.
    for (std::size_t end = inbox.find('x'); end != std::string::npos; end = inbox.find('x')) {
        std::string request = inbox.substr(0, end);
        inbox.erase(0, end + 1);
        // Line ends or blanks a terminal program sends between requests.
        request.erase(0, request.find_first_not_of("\r\n "));
        // A request of nothing but blanks arrives here empty.
        const MeterAnswer answer = meter_.answer(request);
        if (answer.pullCable) {
            pullCable(overTcp);
            return false;
        }
        if (lineBaud_ > 0) {
            // The 1 is the "x" cut off above. At 9600 baud, 96 bytes in all make 960 bits, a pause
            // of 100 ms.
            const auto bits = static_cast<long long>(request.size() + 1 + answer.bytes.size()) * 10;
            std::this_thread::sleep_for(std::chrono::microseconds(bits * 1000000 / lineBaud_));
        }
        // False would tell the caller that the cable was pulled, so a failed write still returns
        // true.
        if (!writeAll(fd, answer.bytes, overTcp))
            return true;
    }
    if (inbox.size() > kMostInbox)
        inbox.erase(0, inbox.size() - 1);
    return true;
}

bool LoggingMeterServer::writeAll(int fd, const std::string &bytes, bool overTcp)
{
    std::size_t done = 0;
    while (done < bytes.size() && !stopping_) {
        const ssize_t count = overTcp ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                      : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (waitFor(fd, POLLOUT, 1000) <= 0)
                return false; // a client that reads nothing for a second has gone
        } else {
            return false;
        }
    }
    return done == bytes.size();
}
