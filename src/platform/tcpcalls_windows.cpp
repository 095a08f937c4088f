/*
 * The Winsock side of opening TCP connections without blocking on the handshake. An address goes
 * through startConnecting, its pending socket through waitForHandshake, and the one picked there
 * through finishConnecting, which settles whether it connected. Sockets in Connected and Pending
 * results belong to the caller; on failure they are closed here before the outcome is returned.
 * Error texts travel through the thread's last-error value, so codes are fetched before other
 * calls can replace them.
 */
#include "tcpcalls.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace tcpcalls {

namespace {

// The addresses are taken out of the list before it is freed. A failed lookup gives an empty
// vector, with the reason in status.
std::vector<Address> addressesOf(const std::string &host, std::uint16_t port, int flags, int &status)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo *list = nullptr;
    status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (status != 0)
        return {};
    std::vector<Address> addresses = addressesIn(list);
    ::freeaddrinfo(list);
    return addresses;
}

// In the system's words, as the server's calls give them.
std::string textOf(int error)
{
    // lastErrorText reads the thread's last error, so the code is put there first; whatever was
    // there before is lost.
    WSASetLastError(error);
    return sockets::lastErrorText();
}

// The code arrives as an argument, so closing the socket cannot change which outcome is chosen.
Connection failed(SOCKET socket, int error)
{
    ::closesocket(socket);
    switch (error) {
    case WSAECONNREFUSED:
        return {ConnectOutcome::Refused, sockets::kNoSocket, {}};
    case WSAETIMEDOUT:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAEHOSTDOWN:
        return {ConnectOutcome::Unanswered, sockets::kNoSocket, {}};
    default:
        return {ConnectOutcome::Failed, sockets::kNoSocket, textOf(error)};
    }
}

} // namespace

LookUpResult lookUp(const std::string &host, std::uint16_t port)
{
    int status = 0;
    std::vector<Address> addresses = addressesOf(host, port, 0, status);
    if (!addresses.empty())
        return {LookUpOutcome::Found, std::move(addresses)};
    // WSATRY_AGAIN: no name server answered, or none could be reached.
    return {status == WSATRY_AGAIN ? LookUpOutcome::NoNameServer : LookUpOutcome::Unknown, {}};
}

// With AI_NUMERICHOST a name fails at once rather than being looked up; only a written-out address
// gives a result.
std::optional<Address> numericAddress(const std::string &host, std::uint16_t port)
{
    int status = 0;
    const std::vector<Address> addresses = addressesOf(host, port, AI_NUMERICHOST, status);
    if (addresses.empty())
        return std::nullopt;
    return addresses.front();
}

Connection startConnecting(const Address &address)
{
    const auto *target = reinterpret_cast<const sockaddr *>(address.bytes.data());
    const SOCKET socket = ::WSASocketW(target->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return {ConnectOutcome::Failed, sockets::kNoSocket, textOf(WSAGetLastError())};
    // Has to come before connect, which would otherwise block until the handshake ends.
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, static_cast<long>(FIONBIO), &nonBlocking);
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
    if (::connect(socket, target, address.length) == 0)
        return {ConnectOutcome::Connected, socket, {}};
    // WSAEWOULDBLOCK is what Winsock reports for a connect still under way, where POSIX has
    // EINPROGRESS.
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        return failed(socket, WSAGetLastError());
    return {ConnectOutcome::Pending, socket, {}};
}

// select() rather than WSAPoll: WSAPoll does not report a connect that
// fails, so a refused connection would look unanswered until the bound.
// A host has a handful of addresses, far below FD_SETSIZE.
int waitForHandshake(const std::vector<sockets::Handle> &pending, int timeoutMs)
{
    // Winsock reports a completed connect in the write set and a failed one in the except set, so
    // each socket is put in both.
    fd_set writable;
    fd_set failing;
    FD_ZERO(&writable);
    FD_ZERO(&failing);
    for (const sockets::Handle socket : pending) {
        FD_SET(socket, &writable);
        FD_SET(socket, &failing);
    }
    // Split into seconds and microseconds: 2500 ms becomes 2 s and 500 * 1000 = 500000 us.
    timeval bound{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Winsock ignores the first argument. With no pending sockets the sets are empty and select
    // fails, which gives -1 without waiting.
    if (::select(0, nullptr, &writable, &failing, &bound) <= 0)
        return -1;
    // select has cut both sets down to the sockets with news; the first of them in pending's order
    // is returned.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const SOCKET socket = pending[i];
        if (FD_ISSET(socket, &writable) || FD_ISSET(socket, &failing))
            return static_cast<int>(i);
    }
    return -1;
}

// A failed handshake leaves its error in SO_ERROR; a socket that is not
// writable all the same was refused.
Connection finishConnecting(sockets::Handle socket)
{
    // Starts at 0 so that, if the option cannot be read, the writability test below decides.
    int error = 0;
    int size = sizeof error;
    ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size);
    if (error != 0)
        return failed(socket, error);
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket, &writable);
    // A zero bound asks without waiting. A handshake still under way would also count as refused
    // here, so the socket must be one that waitForHandshake has reported.
    timeval now{0, 0};
    if (::select(0, nullptr, &writable, nullptr, &now) != 1)
        return failed(socket, WSAECONNREFUSED);
    return {ConnectOutcome::Connected, socket, {}};
}

void abandon(sockets::Handle socket)
{
    ::closesocket(socket);
}

} // namespace tcpcalls
