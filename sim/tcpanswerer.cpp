/*
 * Runs a small TCP server on a worker thread that answers each "rx" with a reply from the script.
 * run() accepts a client, closes the listener and hands the connection to serve(), which gathers
 * bytes in inbox_ and gives each reply to answer(). That sends through sendAll() and waits through
 * pause(), where false from either ends the connection. stop() sets stopping_ and writes to a pipe
 * that every poll watches, so waits end early. mutex_ guards behaviour_, while inbox_ is used by
 * the worker alone.
 */
#include "tcpanswerer.h"

#include "reply.h"
#include "replyscript.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::string_view kRequest = "rx";
// The endless stream of Reply::endless(), as on the pty.
constexpr std::size_t kStreamChunkBytes = 16;
constexpr int kStreamIntervalMs = 10;
constexpr auto kStreamLimit = std::chrono::seconds(60);

// A signal restarts the wait with the full timeout, so it can last longer than asked; pause()
// therefore keeps its own deadline.
int pollFor(pollfd *fds, nfds_t count, int timeoutMs)
{
    int ready = 0;
    do {
        ready = ::poll(fds, count, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready;
}

} // namespace

TcpAnswerer::TcpAnswerer(ReplyScript &script) : script_(script) {}

TcpAnswerer::~TcpAnswerer()
{
    stop();
}

bool TcpAnswerer::start(const std::string &address, std::uint16_t port)
{
    if (worker_.joinable())
        return true;
    address_ = address;
    port_ = port;
    family_ = address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    // Done on the caller's thread, so a failed bind is reported by start() and port_ is final
    // before the worker runs.
    if (!listen())
        return false;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(listener_);
        listener_ = -1;
        return false;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    stopping_ = false;
    worker_ = std::thread([this] { run(); });
    return true;
}

void TcpAnswerer::stop()
{
    if (!worker_.joinable())
        return;
    // The flag goes first so that a woken worker finds it set. The byte is never read, which keeps
    // the pipe readable and makes later polls return at once. The descriptors are closed after the
    // join because the worker still uses them until then.
    stopping_ = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);
    worker_.join();
    for (int *fd : {&listener_, &wakeRead_, &wakeWrite_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::string TcpAnswerer::endpoint() const
{
    const std::string host = family_ == AF_INET6 ? "[" + address_ + "]" : address_;
    return host + ":" + std::to_string(port_);
}

void TcpAnswerer::setBehaviour(const TcpBehaviour &behaviour)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    behaviour_ = behaviour;
}

// The same address and port again after each connection: the port was
// chosen once and stays the meter's.
bool TcpAnswerer::listen()
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family_ == AF_INET6) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port_);
        if (::inet_pton(AF_INET6, address_.c_str(), &v6->sin6_addr) != 1)
            return false;
        length = sizeof *v6;
    } else {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port_);
        if (::inet_pton(AF_INET, address_.c_str(), &v4->sin_addr) != 1)
            return false;
        length = sizeof *v4;
    }
    const int fd = ::socket(family_, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The port is bound again after each connection, and without SO_REUSEADDR the closed one,
    // lingering in TIME_WAIT, could block that. The accepted socket inherits TCP_NODELAY on Linux,
    // so small pieces are not held back to be merged.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family_ == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return false;
    }
    // Stores the port the system picked, so that later calls bind that one instead of asking for
    // another.
    if (port_ == 0 && ::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length) == 0)
        port_ = ntohs(family_ == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                                          : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    listener_ = fd;
    return true;
}

void TcpAnswerer::run()
{
    while (!stopping_) {
        if (listener_ < 0 && !listen()) {
            // Someone took the port meanwhile: try again shortly.
            pollfd wake{wakeRead_, POLLIN, 0};
            pollFor(&wake, 1, 50);
            continue;
        }
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (pollFor(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0)
            continue;
        // Non-blocking, because sendAll() and clientGone() rely on EAGAIN to get back to their
        // polls.
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0)
            continue;
        // One at a time, like the bridge: nobody else gets in meanwhile.
        ::close(listener_);
        listener_ = -1;
        ++connections_;
        serve(connection);
        ::close(connection);
    }
}

void TcpAnswerer::serve(int connection)
{
    TcpBehaviour behaviour;
    bool busy = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A copy for the whole connection: setBehaviour() takes effect from the next one.
        // closeNext is counted down in the shared original, so 2 turns away two connections and
        // the third is served.
        behaviour = behaviour_;
        busy = behaviour_.closeNext > 0;
        if (busy)
            --behaviour_.closeNext;
    }
    if (busy || behaviour.connection == TcpBehaviour::Connection::CloseAtOnce)
        return;
    inbox_.clear();
    for (;;) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (pollFor(fds, 2, -1) <= 0 || stopping_)
            return;
        char buffer[256];
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR))
            return; // the client closed
        if (count < 0)
            continue;
        // The bytes are read and dropped rather than left alone, so that the client's closing is
        // still noticed.
        if (behaviour.connection == TcpBehaviour::Connection::Silent)
            continue;
        inbox_.append(buffer, static_cast<std::size_t>(count));
        // Searched afresh each round, since pause() may append requests during an answer.
        // "xxrx--rxr" yields two requests and leaves "r", which an "x" arriving later completes.
        while (inbox_.find(kRequest) != std::string::npos) {
            inbox_.erase(0, inbox_.find(kRequest) + kRequest.size());
            const Reply reply = script_.takeReply();
            const bool clientStays = answer(connection, reply, behaviour);
            // Called even when the client left, or waitUntilAnswered() would run into its timeout.
            script_.markAnswered();
            if (!clientStays)
                return;
        }
        // No request is left here, but the last byte may be the start of one: "abcr" shrinks to
        // "r".
        if (inbox_.size() > kRequest.size())
            inbox_.erase(0, inbox_.size() - (kRequest.size() - 1));
    }
}

bool TcpAnswerer::answer(int connection, const Reply &reply, const TcpBehaviour &behaviour)
{
    if (!pause(connection, reply.delayMs()))
        return false;
    // The reply's own pauses, and the behaviour's pieces on top.
    std::vector<Reply::Pause> pauses = reply.pauses();
    const std::string &bytes = reply.bytes();
    if (behaviour.pieceBytes > 0) {
        // Ten bytes in pieces of 4 get gaps at offsets 4 and 8, and the last two bytes follow. The
        // stable sort keeps the reply's own pause ahead of a piece gap at the same offset.
        for (std::size_t offset = behaviour.pieceBytes; offset < bytes.size(); offset += behaviour.pieceBytes)
            pauses.push_back({offset, behaviour.gapMs});
        std::stable_sort(pauses.begin(), pauses.end(),
                         [](const Reply::Pause &a, const Reply::Pause &b) { return a.offset < b.offset; });
    }
    std::size_t sent = 0;
    bool recorded = false;
    const auto recordOnceWhole = [&] { script_.recordOnceWhole(reply, sent, recorded); };
    for (const Reply::Pause &gap : pauses) {
        if (gap.offset > sent && !sendAll(connection, bytes.substr(sent, gap.offset - sent)))
            return false;
        sent = std::max(sent, gap.offset);
        // Before the pause, so a line already whole is recorded even if the client leaves during
        // the wait.
        recordOnceWhole();
        if (!pause(connection, gap.ms))
            return false;
    }
    if (!sendAll(connection, bytes.substr(sent)))
        return false;
    sent = bytes.size();
    recordOnceWhole();
    if (reply.tail() == Reply::Tail::Vanish)
        return false; // the bridge hangs up
    if (reply.tail() == Reply::Tail::Endless) {
        const std::string chunk = std::string("0123456789ABCDEF").substr(0, kStreamChunkBytes);
        const auto end = Clock::now() + kStreamLimit;
        // Each round waits at least 10 ms, so 60 s allow about 6000 chunks at most; after that the
        // connection stays open for further requests.
        while (Clock::now() < end) {
            if (!sendAll(connection, chunk) || !pause(connection, kStreamIntervalMs))
                return false;
        }
    }
    return true;
}

bool TcpAnswerer::sendAll(int connection, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (stopping_)
            return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that could end the process. send() may take only part, hence the running offset.
        const ssize_t count = ::send(connection, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd fds[2] = {{connection, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
            pollFor(fds, 2, 100);
            continue;
        }
        return false;
    }
    return true;
}

bool TcpAnswerer::pause(int connection, int ms)
{
    if (ms <= 0)
        return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        // Rounding up keeps a remainder of 0.4 ms from becoming a zero timeout and a busy loop.
        // The deadline can pass between the two clock readings, and a negative timeout would make
        // poll() wait forever, hence the floor of 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (clientGone(connection, static_cast<int>(std::max<long long>(left.count(), 0))))
            return false;
    }
    return true;
}

// Whether the client closed while we waited; what it sends meanwhile (a
// next request) waits in the inbox.
bool TcpAnswerer::clientGone(int connection, int waitMs)
{
    pollfd fds[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (pollFor(fds, 2, waitMs) <= 0)
        return false;
    // Stopping is reported like a departed client, so the callers unwind the same way.
    if (stopping_ || (fds[1].revents & POLLIN) != 0)
        return true;
    char buffer[256];
    const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
    if (count > 0) {
        inbox_.append(buffer, static_cast<std::size_t>(count));
        return false;
    }
    // Zero means the client closed its sending side; that alone counts as leaving.
    return count == 0 || (errno != EAGAIN && errno != EINTR);
}
