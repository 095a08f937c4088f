#include "tcpcalls.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace tcpcalls {

namespace {

std::vector<Address> addressesOf(const std::string &host, std::uint16_t port, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo *list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0)
        return {};
    std::vector<Address> addresses = addressesIn(list);
    ::freeaddrinfo(list);
    return addresses;
}

// In the system's words, as the server's calls give them.
std::string textOf(int error)
{
    WSASetLastError(error);
    return sockets::lastErrorText();
}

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
    std::vector<Address> addresses = addressesOf(host, port, 0);
    if (addresses.empty())
        return {};
    return {LookUpOutcome::Found, std::move(addresses)};
}

std::optional<Address> numericAddress(const std::string &host, std::uint16_t port)
{
    const std::vector<Address> addresses = addressesOf(host, port, AI_NUMERICHOST);
    if (addresses.empty())
        return std::nullopt;
    return addresses.front();
}

// select() rather than WSAPoll: WSAPoll does not report a connect that
// fails, so a refused connection would look unanswered until the bound.
Connection connectWithin(const Address &address, int boundMs)
{
    const auto *target = reinterpret_cast<const sockaddr *>(address.bytes.data());
    const SOCKET socket = ::WSASocketW(target->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return {ConnectOutcome::Failed, sockets::kNoSocket, textOf(WSAGetLastError())};
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, static_cast<long>(FIONBIO), &nonBlocking);
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
    if (::connect(socket, target, address.length) == 0)
        return {ConnectOutcome::Connected, socket, {}};
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        return failed(socket, WSAGetLastError());
    fd_set writable;
    fd_set failing;
    FD_ZERO(&writable);
    FD_ZERO(&failing);
    FD_SET(socket, &writable);
    FD_SET(socket, &failing);
    timeval bound{boundMs / 1000, (boundMs % 1000) * 1000};
    const int ready = ::select(0, nullptr, &writable, &failing, &bound);
    if (ready == 0)
        return failed(socket, WSAETIMEDOUT);
    if (ready == SOCKET_ERROR)
        return failed(socket, WSAGetLastError());
    int error = 0;
    int size = sizeof error;
    ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size);
    if (error != 0 || FD_ISSET(socket, &failing))
        return failed(socket, error != 0 ? error : WSAECONNREFUSED);
    return {ConnectOutcome::Connected, socket, {}};
}

} // namespace tcpcalls
