#include "networkconnection.h"

#include "clocks.h"
#include "hostresolver.h"
#include "tcpcalls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace {

// The fault of a connection none of whose addresses answered: a refusal
// says more than silence (the host is there), and both more than a failure.
PortFault worstOf(const PortFault &sofar, const tcpcalls::Connection &attempt)
{
    switch (attempt.outcome) {
    case tcpcalls::ConnectOutcome::Refused:
        return {PortFaultKind::ConnectionRefused, {}};
    case tcpcalls::ConnectOutcome::Unanswered:
        return sofar.kind == PortFaultKind::ConnectionRefused
                   ? sofar
                   : PortFault{PortFaultKind::ConnectionUnanswered, {}};
    case tcpcalls::ConnectOutcome::Failed:
        return sofar.kind == PortFaultKind::None ? PortFault{PortFaultKind::OpenFailed, attempt.problem}
                                                 : sofar;
    case tcpcalls::ConnectOutcome::Connected:
        break;
    }
    return sofar;
}

} // namespace

NetworkConnection::~NetworkConnection()
{
    close();
}

PortFault NetworkConnection::open(const HostAndPort &address, HostResolver &resolver, const Bounds &bounds)
{
    close();
    lastReadError_ = 0;
    std::vector<tcpcalls::Address> addresses;
    if (const auto numeric = tcpcalls::numericAddress(address.host, address.port)) {
        addresses.push_back(*numeric);
    } else {
        HostResolver::Answer answer = resolver.addressesOf(address, bounds.lookUpWaitMs);
        if (answer.state == HostResolver::State::Pending)
            return {PortFaultKind::NameLookupPending, {}};
        if (answer.state == HostResolver::State::Unknown || answer.addresses.empty())
            return {PortFaultKind::NameUnknown, {}};
        addresses = std::move(answer.addresses);
    }
    const SteadyTime deadline = steadyNow() + std::chrono::milliseconds(bounds.connectMs);
    PortFault fault{PortFaultKind::ConnectionUnanswered, {}};
    PortFault worst;
    for (const tcpcalls::Address &candidate : addresses) {
        const int leftMs = millisecondsUntil(deadline);
        if (leftMs <= 0)
            break;
        tcpcalls::Connection attempt = tcpcalls::connectWithin(candidate, leftMs);
        if (attempt.outcome == tcpcalls::ConnectOutcome::Connected) {
            socket_ = attempt.socket;
            return {};
        }
        worst = worstOf(worst, attempt);
    }
    return worst.kind == PortFaultKind::None ? fault : worst;
}

int NetworkConnection::write(const char *bytes, std::size_t size, int boundMs)
{
    const SteadyTime deadline = steadyNow() + std::chrono::milliseconds(boundMs);
    std::size_t sent = 0;
    while (sent < size) {
        if (!sockets::waitUntil(socket_, sockets::Readiness::Writable, millisecondsUntil(deadline)))
            return ETIMEDOUT;
        const std::ptrdiff_t count = sockets::sendSome(socket_, bytes + sent, size - sent);
        if (count < 0)
            return ECONNRESET;
        sent += static_cast<std::size_t>(count);
    }
    return 0;
}

Arrival NetworkConnection::readSome(std::string &into, std::size_t maxBytes, int waitMs)
{
    if (!sockets::waitUntil(socket_, sockets::Readiness::Readable, waitMs))
        return Arrival::Silence;
    char buffer[4096];
    const std::ptrdiff_t count = sockets::receiveSome(socket_, buffer, std::min(sizeof buffer, maxBytes));
    if (count <= 0) {
        // Closed (0) or reset: a bridge that hangs up says nothing more.
        lastReadError_ = ECONNRESET;
        return Arrival::Gone;
    }
    into.append(buffer, static_cast<std::size_t>(count));
    return Arrival::Bytes;
}

void NetworkConnection::close()
{
    if (socket_ == sockets::kNoSocket)
        return;
    sockets::closeConnection(socket_);
    socket_ = sockets::kNoSocket;
}
