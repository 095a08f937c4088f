#pragma once

// What a network meter's connection needs from the system beyond the
// socket calls the server shares (socketcalls.h): looking a host up and
// connecting within a bound. POSIX in tcpcalls_posix.cpp, Winsock in
// tcpcalls_windows.cpp (a sockets::SocketLayer must be alive around them).

#include "socketcalls.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tcpcalls {

// One address to connect to, as the system writes it (a sockaddr).
struct Address
{
    std::array<unsigned char, 128> bytes{};
    int length = 0;
};

enum class LookUpOutcome {
    Found,
    Unknown,      // no such name
    NoNameServer, // no name server answered, or none could be reached
};

struct LookUpResult
{
    LookUpOutcome outcome = LookUpOutcome::Unknown;
    std::vector<Address> addresses;
};

// The entries of a getaddrinfo() list as addresses; the list's type is
// the system's (both systems name its fields alike).
template <typename AddressInfo> std::vector<Address> addressesIn(const AddressInfo *list)
{
    std::vector<Address> addresses;
    for (const AddressInfo *entry = list; entry; entry = entry->ai_next) {
        const auto size = static_cast<std::size_t>(entry->ai_addrlen);
        if (size == 0 || size > sizeof(Address::bytes))
            continue;
        Address address;
        std::memcpy(address.bytes.data(), entry->ai_addr, size);
        address.length = static_cast<int>(size);
        addresses.push_back(address);
    }
    return addresses;
}

// The host and port as addresses, asking the system's resolver (its hosts
// file, then its name servers, as the machine is set up). Blocks for as
// long as they take: call it from a thread that may wait.
LookUpResult lookUp(const std::string &host, std::uint16_t port);

// The host as a numeric address (IPv4 or IPv6), without asking any
// resolver; none when it is a name.
std::optional<Address> numericAddress(const std::string &host, std::uint16_t port);

enum class ConnectOutcome {
    Connected,
    Pending,    // the handshake is under way (startConnecting only)
    Refused,    // the host said no one listens there
    Unanswered, // no answer within the bound, or the host cannot be reached
    Failed,     // any other refusal of the system (see `problem`)
};

struct Connection
{
    ConnectOutcome outcome = ConnectOutcome::Failed;
    // Connected or Pending: a non-blocking stream socket for the sockets::
    // calls; otherwise kNoSocket.
    sockets::Handle socket = sockets::kNoSocket;
    std::string problem; // Failed: the system's words
};

// Starts a handshake on a fresh non-blocking TCP socket without waiting for
// it, so several addresses of one host can be tried side by side; small
// writes go out at once (no Nagle delay).
Connection startConnecting(const Address &address);

// Of the handshakes under way on `pending`, the index of one that has
// ended (either way) within `timeoutMs`; -1 when none has.
int waitForHandshake(const std::vector<sockets::Handle> &pending, int timeoutMs);

// How the ended handshake on `socket` went: Connected with the socket, or
// the failure with the socket closed.
Connection finishConnecting(sockets::Handle socket);

// Gives up a handshake under way.
void abandon(sockets::Handle socket);

} // namespace tcpcalls
