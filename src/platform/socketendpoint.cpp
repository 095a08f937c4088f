// The ends of a connection, through the calls BSD sockets and Winsock
// share (Winsock's socklen_t is an int).
#include "socketcalls.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <cstdlib>

namespace sockets {

namespace {

Endpoint endpointOf(Handle socket, bool peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto *raw = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? getpeername(socket, raw, &length) : getsockname(socket, raw, &length)) != 0)
        return {};
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (getnameinfo(raw, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV)
        != 0)
        return {};
    return {host, std::atoi(service)};
}

} // namespace

Endpoint peerOf(Handle socket)
{
    return endpointOf(socket, true);
}

Endpoint localOf(Handle socket)
{
    return endpointOf(socket, false);
}

} // namespace sockets
