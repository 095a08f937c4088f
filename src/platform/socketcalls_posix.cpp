/*
 * Thin wrappers over the POSIX socket calls, working on handles that the caller owns and closes.
 * Failures are not translated here: they show in a return value or stay in errno, where
 * lastErrorText finds them until another call overwrites it. SIGPIPE is held off twice, by a flag
 * on each send and by a mask on the calling thread.
 */
#include "socketcalls.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>

namespace sockets {

SocketLayer::SocketLayer() = default;
SocketLayer::~SocketLayer() = default;

bool waitUntil(Handle socket, Readiness readiness, int timeoutMs)
{
    // An error or hang-up also makes poll return 1, so true means the next call has something to
    // report, not that it will succeed.
    pollfd ready{socket, static_cast<short>(readiness == Readiness::Readable ? POLLIN : POLLOUT), 0};
    // A timeout (0) and a failed poll (-1) both give false.
    return ::poll(&ready, 1, timeoutMs) > 0;
}

std::ptrdiff_t receiveSome(Handle socket, char *buffer, std::size_t size)
{
    return ::recv(socket, buffer, size, 0);
}

std::ptrdiff_t sendSome(Handle socket, const char *data, std::size_t size)
{
    // May take fewer bytes than asked; the caller sends the rest.
    return ::send(socket, data, size, MSG_NOSIGNAL);
}

void sendWithoutWaiting(Handle socket, const char *data, std::size_t size)
{
    ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void stopSending(Handle socket)
{
    ::shutdown(socket, SHUT_WR);
}

void closeConnection(Handle socket)
{
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

Handle openDatagramSocket(bool ipv6)
{
    return ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

void release(Handle socket)
{
    ::close(socket);
}

bool waitForReadable(const std::vector<Handle> &sockets, std::vector<bool> &ready, int timeoutMs)
{
    std::vector<pollfd> polled;
    polled.reserve(sockets.size());
    for (const Handle socket : sockets)
        polled.push_back({socket, POLLIN, 0});
    const int count = ::poll(polled.data(), static_cast<nfds_t>(polled.size()), timeoutMs);
    ready.assign(sockets.size(), false);
    // Entries match sockets by index: with {5, 7} and data only on 7, ready becomes {false, true}.
    // Errors and hang-ups count as ready too, so the caller's read meets them.
    for (std::size_t i = 0; count > 0 && i < polled.size(); ++i)
        ready[i] = polled[i].revents != 0;
    return count > 0;
}

void listenAlone(Handle socket)
{
    // SO_REUSEADDR lets a restarted monitor take its port while the last
    // run's connections linger, and still refuses a port that is listened
    // on; SO_REUSEPORT (which the HTTP library sets) would share it.
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void sendSmallRepliesAtOnce(Handle socket)
{
    // Inherited by every connection the socket accepts.
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void limitSendBuffer(Handle socket, int bytes)
{
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void widenBacklog(Handle socket, int backlog)
{
    ::listen(socket, backlog);
}

void clearLastError()
{
    errno = 0;
}

std::string lastErrorText()
{
    const int error = errno;
    return error ? std::strerror(error) : "";
}

// The mask belongs to the calling thread and is inherited by threads it starts later, so this has
// to run before they are created.
void surviveVanishedPeers()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

} // namespace sockets
