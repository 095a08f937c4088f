#pragma once

#include "arrival.h"
#include "hostport.h"
#include "portfault.h"
#include "socketcalls.h"
#include "tcpcalls.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class HostResolver;

// One TCP connection to a network meter (a serial-to-Ethernet bridge in
// front of it), made for one exchange and closed after it. Every cost is
// bounded: the name comes from the resolver's thread within a short wait,
// the handshake within its own bound. Nothing raises.
class NetworkConnection
{
public:
    struct Bounds
    {
        int lookUpWaitMs; // for a name the resolver has not answered yet
        int connectMs;    // for all of the host's addresses together
    };

    NetworkConnection() = default;
    ~NetworkConnection(); // close()
    NetworkConnection(const NetworkConnection &) = delete;
    NetworkConnection &operator=(const NetworkConnection &) = delete;

    // Connects to the first of the host's addresses that answers, trying
    // them side by side (the one that answered last time first). The fault
    // in the observer's terms when none does; kind None once connected.
    PortFault open(const HostAndPort &address, HostResolver &resolver, const Bounds &bounds);
    bool isOpen() const { return socket_ != sockets::kNoSocket; }

    // Hands the bytes to the connection within `boundMs`; 0, or an error.
    int write(const char *bytes, std::size_t size, int boundMs);
    // As SerialDevice::readSome; Gone once the peer has closed or reset.
    Arrival readSome(std::string &into, std::size_t maxBytes, int waitMs);
    int lastReadError() const { return lastReadError_; }

    void close();

    // How long a handshake runs alone before the host's next address is
    // tried beside it. RFC 8305 suggests 250 ms; within the connect's
    // 500 ms this lets up to four addresses have a try, and a LAN or VPN
    // that answers in under 150 ms never has a second handshake started.
    static constexpr int kAttemptHeadStartMs = 150;

private:
    PortFault connectToFirstThatAnswers(const std::vector<tcpcalls::Address> &ordered, int boundMs);

    sockets::SocketLayer layer_;
    sockets::Handle socket_ = sockets::kNoSocket;
    int lastReadError_ = 0;
    // A host with a dead address and a live one is reached at once after
    // the first time.
    std::optional<tcpcalls::Address> answeredLast_;
};
