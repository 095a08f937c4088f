#pragma once

#include "arrival.h"
#include "hostport.h"
#include "portfault.h"
#include "socketcalls.h"

#include <cstddef>
#include <string>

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

    // Connects to the first of the host's addresses that answers. The
    // fault in the observer's terms when none does; kind None once
    // connected.
    PortFault open(const HostAndPort &address, HostResolver &resolver, const Bounds &bounds);
    bool isOpen() const { return socket_ != sockets::kNoSocket; }

    // Hands the bytes to the connection within `boundMs`; 0, or an error.
    int write(const char *bytes, std::size_t size, int boundMs);
    // As SerialDevice::readSome; Gone once the peer has closed or reset.
    Arrival readSome(std::string &into, std::size_t maxBytes, int waitMs);
    int lastReadError() const { return lastReadError_; }

    void close();

private:
    sockets::SocketLayer layer_;
    sockets::Handle socket_ = sockets::kNoSocket;
    int lastReadError_ = 0;
};
