/*
 * Makes one TCP connection within a time bound and moves bytes over it. open() turns the host into
 * addresses, directly when it is numeric and through the resolver otherwise, puts them in order
 * and races their handshakes. The winner becomes socket_, which write(), readSome() and close()
 * then work on, so a successful open() has to come before a write or a read. answeredLast_
 * outlives close() and moves that address to the front at the next open().
 */
#include "networkconnection.h"

#include "clocks.h"
#include "hostresolver.h"
#include "tcpcalls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

// The fault of a connection none of whose addresses answered: a refusal
// says more than silence (the host is there), and both more than a failure.
PortFault worstOf(const PortFault &sofar, const tcpcalls::Connection &attempt)
{
    // Folded over the attempts one by one: a failure, then a silence, then a refusal ends as the
    // refusal, and a silence after a refusal changes nothing.
    switch (attempt.outcome) {
    case tcpcalls::ConnectOutcome::Refused:
        return {PortFaultKind::ConnectionRefused, {}};
    case tcpcalls::ConnectOutcome::Unanswered:
        return sofar.kind == PortFaultKind::ConnectionRefused
                   ? sofar
                   : PortFault{PortFaultKind::ConnectionUnanswered, {}};
    case tcpcalls::ConnectOutcome::Failed:
        // Only the first failure's problem is kept; a later one does not replace it.
        return sofar.kind == PortFaultKind::None ? PortFault{PortFaultKind::OpenFailed, attempt.problem}
                                                 : sofar;
    case tcpcalls::ConnectOutcome::Connected:
    case tcpcalls::ConnectOutcome::Pending:
        break;
    }
    return sofar;
}

bool sameAddress(const tcpcalls::Address &a, const tcpcalls::Address &b)
{
    // The lengths are compared first, so the byte comparison covers the used part of both
    // addresses.
    return a.length == b.length && std::equal(a.bytes.begin(), a.bytes.begin() + a.length, b.bytes.begin());
}

int familyOf(const tcpcalls::Address &address)
{
    return reinterpret_cast<const sockaddr *>(address.bytes.data())->sa_family;
}

// The order to try a host's addresses in: the families taken in turn,
// starting with the resolver's first choice, so one family that is broken
// (a stale AAAA record, a LAN without IPv6 routing) delays the other by one
// attempt's head start only; the address that answered last time first.
std::vector<tcpcalls::Address> attemptOrder(std::vector<tcpcalls::Address> addresses,
                                            const std::optional<tcpcalls::Address> &answeredLast)
{
    std::vector<tcpcalls::Address> ordered;
    ordered.reserve(addresses.size());
    if (answeredLast) {
        const auto known = std::find_if(addresses.begin(), addresses.end(), [&](const tcpcalls::Address &a) {
            return sameAddress(a, *answeredLast);
        });
        // An address the host no longer has is not tried, even if it answered last time.
        if (known != addresses.end()) {
            ordered.push_back(*known);
            addresses.erase(known);
        }
    }
    // With A1 A2 of one family and B1 B2 of the other, the order becomes A1 B1 A2 B2; had B2
    // answered last time, it would be B2 A1 B1 A2.
    while (!addresses.empty()) {
        // No family is -1, so with nothing ordered yet the resolver's first address is taken.
        const int lastFamily = ordered.empty() ? -1 : familyOf(ordered.back());
        auto next = std::find_if(addresses.begin(), addresses.end(),
                                 [&](const tcpcalls::Address &a) { return familyOf(a) != lastFamily; });
        // Only the family just used is left, so the rest follow in the resolver's order.
        if (next == addresses.end())
            next = addresses.begin();
        ordered.push_back(*next);
        addresses.erase(next);
    }
    return ordered;
}

} // namespace

NetworkConnection::~NetworkConnection()
{
    close();
}

PortFault NetworkConnection::open(const HostAndPort &address, HostResolver &resolver, const Bounds &bounds)
{
    // Ends any earlier connection, since a new winner overwrites socket_.
    close();
    lastReadError_ = 0;
    std::vector<tcpcalls::Address> addresses;
    if (const auto numeric = tcpcalls::numericAddress(address.host, address.port)) {
        addresses.push_back(*numeric);
    } else {
        HostResolver::Answer answer = resolver.addressesOf(address, bounds.lookUpWaitMs);
        if (answer.state == HostResolver::State::Pending)
            return {PortFaultKind::NameLookupPending, {}};
        if (answer.state == HostResolver::State::NoNameServer)
            return {PortFaultKind::NameServerUnanswered, {}};
        if (answer.state == HostResolver::State::Unknown || answer.addresses.empty())
            return {PortFaultKind::NameUnknown, {}};
        addresses = std::move(answer.addresses);
    }
    return connectToFirstThatAnswers(attemptOrder(std::move(addresses), answeredLast_), bounds.connectMs);
}

// Happy Eyeballs (RFC 8305): each address gets a head start of
// kAttemptHeadStartMs before the next is tried beside it, or none once
// every handshake under way has failed; the first to complete wins and the
// rest are given up. All of it within the connect's one bound.
PortFault NetworkConnection::connectToFirstThatAnswers(const std::vector<tcpcalls::Address> &ordered,
                                                       int boundMs)
{
    const SteadyTime deadline = steadyNow() + std::chrono::milliseconds(boundMs);
    std::vector<sockets::Handle> pending;
    // Runs parallel to pending: entry i is the index in ordered of the address that pending[i] is
    // connecting to, so both must grow and shrink together.
    std::vector<std::size_t> pendingAddress;
    const auto giveUpPending = [&] {
        for (const sockets::Handle socket : pending)
            tcpcalls::abandon(socket);
    };
    const auto connected = [&](sockets::Handle socket, std::size_t index) {
        socket_ = socket;
        answeredLast_ = ordered[index];
        return PortFault{};
    };
    PortFault worst;
    std::size_t next = 0;
    SteadyTime nextStart = steadyNow();
    for (;;) {
        const SteadyTime now = steadyNow();
        if (now >= deadline)
            break;
        // With a 500 ms bound and three silent addresses, the handshakes start at about 0, 150 and
        // 300 ms. If the only one under way fails at 20 ms, the next starts then.
        if (next < ordered.size() && (now >= nextStart || pending.empty())) {
            const tcpcalls::Connection attempt = tcpcalls::startConnecting(ordered[next]);
            if (attempt.outcome == tcpcalls::ConnectOutcome::Connected) {
                giveUpPending();
                return connected(attempt.socket, next);
            }
            if (attempt.outcome == tcpcalls::ConnectOutcome::Pending) {
                pending.push_back(attempt.socket);
                pendingAddress.push_back(next);
            } else {
                worst = worstOf(worst, attempt);
            }
            ++next;
            nextStart = now + std::chrono::milliseconds(kAttemptHeadStartMs);
            // Back to the top without waiting: an attempt that failed at once leaves pending as it
            // was, and if that is empty the next address starts immediately.
            continue;
        }
        if (pending.empty())
            break;
        // Sleeps no longer than until the next address is due, or until the deadline once all have
        // been started.
        const int waitMs =
            millisecondsUntil(next < ordered.size() ? std::min(deadline, nextStart) : deadline);
        const int ended = tcpcalls::waitForHandshake(pending, std::max(waitMs, 0));
        if (ended < 0)
            continue;
        const auto endedAt = static_cast<std::size_t>(ended);
        const tcpcalls::Connection result = tcpcalls::finishConnecting(pending[endedAt]);
        const std::size_t index = pendingAddress[endedAt];
        // The ended socket leaves the list before the outcome is looked at, so giveUpPending()
        // cannot abandon the winner.
        pending.erase(pending.begin() + ended);
        pendingAddress.erase(pendingAddress.begin() + ended);
        if (result.outcome == tcpcalls::ConnectOutcome::Connected) {
            giveUpPending();
            return connected(result.socket, index);
        }
        worst = worstOf(worst, result);
    }
    giveUpPending();
    // Handshakes still under way at the deadline add no fault of their own, so with nothing else
    // recorded the result is silence.
    return worst.kind == PortFaultKind::None ? PortFault{PortFaultKind::ConnectionUnanswered, {}} : worst;
}

int NetworkConnection::write(const char *bytes, std::size_t size, int boundMs)
{
    const SteadyTime deadline = steadyNow() + std::chrono::milliseconds(boundMs);
    std::size_t sent = 0;
    while (sent < size) {
        // One deadline covers all the partial sends, so a peer that takes a few bytes at a time
        // cannot stretch the bound.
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
    // One call appends at most this much, and possibly only part of a line; the caller calls again
    // for the rest.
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
    // Makes a second close harmless, which the destructor and open() rely on.
    if (socket_ == sockets::kNoSocket)
        return;
    sockets::closeConnection(socket_);
    socket_ = sockets::kNoSocket;
}
