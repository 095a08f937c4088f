/*
 * Opens TCP connections without blocking on the handshake. A host becomes a list of addresses,
 * startConnecting begins with one of them, waitForHandshake picks a socket that has news, and
 * finishConnecting reads how it went. A Connected or Pending result hands its socket to the
 * caller, who drops an unwanted one with abandon. The other outcomes carry kNoSocket, since their
 * socket is closed already or was never opened.
 */
#include "tcpcalls.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tcpcalls {

namespace {

struct AddressListDeleter
{
    void operator()(addrinfo *list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// The port is passed as digits, and AI_NUMERICSERV keeps them from being looked up as a service
// name. The list is owned only when status is 0; otherwise the result is null and callers read the
// reason from status.
AddressList addressesOf(const std::string &host, std::uint16_t port, int flags, int &status)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo *list = nullptr;
    status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    return AddressList(status == 0 ? list : nullptr);
}

// Takes the error by value because close may change errno. Only the default case carries a text;
// for the others the outcome says enough.
Connection failed(int socket, int error)
{
    ::close(socket);
    switch (error) {
    case ECONNREFUSED:
        return {ConnectOutcome::Refused, sockets::kNoSocket, {}};
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
        return {ConnectOutcome::Unanswered, sockets::kNoSocket, {}};
    default:
        return {ConnectOutcome::Failed, sockets::kNoSocket, std::strerror(error)};
    }
}

} // namespace

LookUpResult lookUp(const std::string &host, std::uint16_t port)
{
    int status = 0;
    const AddressList list = addressesOf(host, port, 0, status);
    std::vector<Address> addresses = addressesIn(list.get());
    if (!addresses.empty())
        return {LookUpOutcome::Found, std::move(addresses)};
    // The resolver's "try again": it asked and heard nothing back, or could
    // not send the question at all.
    return {status == EAI_AGAIN ? LookUpOutcome::NoNameServer : LookUpOutcome::Unknown, {}};
}

// AI_NUMERICHOST makes the call fail for a name instead of asking a name server, so "localhost"
// gives nothing.
std::optional<Address> numericAddress(const std::string &host, std::uint16_t port)
{
    int status = 0;
    const AddressList list = addressesOf(host, port, AI_NUMERICHOST, status);
    const std::vector<Address> addresses = addressesIn(list.get());
    if (addresses.empty())
        return std::nullopt;
    return addresses.front();
}

Connection startConnecting(const Address &address)
{
    const auto *target = reinterpret_cast<const sockaddr *>(address.bytes.data());
    // Non-blocking from the start, so that connect returns at once with EINPROGRESS while the
    // handshake goes on.
    const int socket = ::socket(target->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return {ConnectOutcome::Failed, sockets::kNoSocket, std::strerror(errno)};
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(socket, target, static_cast<socklen_t>(address.length)) == 0)
        return {ConnectOutcome::Connected, socket, {}};
    if (errno != EINPROGRESS)
        return failed(socket, errno);
    return {ConnectOutcome::Pending, socket, {}};
}

// Returns an index into pending, or -1 when nothing happened in time or poll failed. With {4, 6,
// 9} and news on 6 and 9 the result is 1; 9 is reported by a later call.
int waitForHandshake(const std::vector<sockets::Handle> &pending, int timeoutMs)
{
    std::vector<pollfd> watched;
    for (const int socket : pending)
        watched.push_back({socket, POLLOUT, 0});
    int polled = 0;
    // A signal that interrupts poll is not taken for a timeout.
    do {
        polled = ::poll(watched.data(), watched.size(), timeoutMs);
    } while (polled < 0 && errno == EINTR);
    for (std::size_t i = 0; polled > 0 && i < watched.size(); ++i) {
        // A failed handshake sets POLLERR or POLLHUP, so it is picked as well as a successful one.
        if (watched[i].revents != 0)
            return static_cast<int>(i);
    }
    return -1;
}

Connection finishConnecting(sockets::Handle socket)
{
    int error = 0;
    socklen_t size = sizeof error;
    // A return of 0 only means that the option was read; the handshake's own result is in error.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return failed(socket, errno);
    if (error != 0)
        return failed(socket, error);
    return {ConnectOutcome::Connected, socket, {}};
}

void abandon(sockets::Handle socket)
{
    ::close(socket);
}

} // namespace tcpcalls
