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
    pollfd ready{socket, static_cast<short>(readiness == Readiness::Readable ? POLLIN : POLLOUT), 0};
    return ::poll(&ready, 1, timeoutMs) > 0;
}

std::ptrdiff_t receiveSome(Handle socket, char *buffer, std::size_t size)
{
    return ::recv(socket, buffer, size, 0);
}

std::ptrdiff_t sendSome(Handle socket, const char *data, std::size_t size)
{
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

void sendSmallRepliesAtOnce(Handle socket)
{
    // Inherited by every connection the socket accepts.
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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

void surviveVanishedPeers()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

} // namespace sockets
