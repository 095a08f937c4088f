#include "socketcalls.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <type_traits>

static_assert(std::is_same_v<sockets::Handle, SOCKET>, "one socket handle for the library and for us");

namespace sockets {

namespace {

// Winsock counts in int; a larger request is served in parts, as a short
// send or receive is on any system.
int countOf(std::size_t size)
{
    return static_cast<int>(size < INT_MAX ? size : INT_MAX);
}

} // namespace

// Winsock counts its starts: each layer adds one and takes it back.
SocketLayer::SocketLayer()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

SocketLayer::~SocketLayer()
{
    WSACleanup();
}

bool waitUntil(Handle socket, Readiness readiness, int timeoutMs)
{
    WSAPOLLFD ready{socket, static_cast<short>(readiness == Readiness::Readable ? POLLRDNORM : POLLWRNORM),
                    0};
    return WSAPoll(&ready, 1, timeoutMs) > 0;
}

std::ptrdiff_t receiveSome(Handle socket, char *buffer, std::size_t size)
{
    return ::recv(socket, buffer, countOf(size), 0);
}

// Windows has no SIGPIPE: a send to a peer that went away just fails.
std::ptrdiff_t sendSome(Handle socket, const char *data, std::size_t size)
{
    return ::send(socket, data, countOf(size), 0);
}

void sendWithoutWaiting(Handle socket, const char *data, std::size_t size)
{
    // Winsock has no per-call flag for it; the socket is closed right after,
    // so it may stay non-blocking.
    u_long nonBlocking = 1;
    if (ioctlsocket(socket, static_cast<long>(FIONBIO), &nonBlocking) == 0)
        ::send(socket, data, countOf(size), 0);
}

void stopSending(Handle socket)
{
    ::shutdown(socket, SD_SEND);
}

void closeConnection(Handle socket)
{
    ::shutdown(socket, SD_BOTH);
    ::closesocket(socket);
}

Handle openDatagramSocket(bool ipv6)
{
    return WSASocketW(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                      WSA_FLAG_NO_HANDLE_INHERIT);
}

void release(Handle socket)
{
    ::closesocket(socket);
}

bool waitForReadable(const std::vector<Handle> &sockets, std::vector<bool> &ready, int timeoutMs)
{
    std::vector<WSAPOLLFD> polled;
    polled.reserve(sockets.size());
    for (const Handle socket : sockets)
        polled.push_back({socket, POLLRDNORM, 0});
    const int count = WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), timeoutMs);
    ready.assign(sockets.size(), false);
    for (std::size_t i = 0; count > 0 && i < polled.size(); ++i)
        ready[i] = polled[i].revents != 0;
    return count > 0;
}

void listenAlone(Handle socket)
{
    // Windows lets SO_REUSEADDR take a port another socket listens on;
    // SO_EXCLUSIVEADDRUSE alone refuses that.
    const BOOL on = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on), sizeof on);
}

void sendSmallRepliesAtOnce(Handle socket)
{
    const BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

void limitSendBuffer(Handle socket, int bytes)
{
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
}

void widenBacklog(Handle socket, int backlog)
{
    ::listen(socket, backlog);
}

void clearLastError()
{
    WSASetLastError(0);
}

namespace {

// The errors a listener, a connection or a name can meet, in the words the
// POSIX side gives them (strerror's), so that a message reads the same on
// both systems and as the README quotes it. Windows' own texts ("Only one
// usage of each socket address ... is normally permitted") stand in for the
// rest, and the number where the system has no text either (as under Wine).
struct WinsockWords
{
    int error;
    const char *words;
};

constexpr WinsockWords kWinsockWords[] = {
    {WSAEADDRINUSE, "Address already in use"},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
    {WSAEACCES, "Permission denied"},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol"},
    {WSAECONNREFUSED, "Connection refused"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAECONNABORTED, "Software caused connection abort"},
    {WSAETIMEDOUT, "Connection timed out"},
    {WSAEHOSTUNREACH, "No route to host"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAENETDOWN, "Network is down"},
    {WSAEMFILE, "Too many open files"},
    {WSAENOBUFS, "No buffer space available"},
    {WSAEINVAL, "Invalid argument"},
};

std::string systemText(int error)
{
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

std::string errorText(int error)
{
    for (const WinsockWords &known : kWinsockWords)
        if (known.error == error)
            return known.words;
    const std::string message = systemText(error);
    return message.empty() ? "Winsock error " + std::to_string(error) : message;
}

} // namespace

std::string lastErrorText()
{
    const int error = WSAGetLastError();
    return error == 0 ? std::string() : errorText(error);
}

void surviveVanishedPeers() {}

} // namespace sockets
