/*
 * Holds one port and runs request and answer over it, one line at a time. open() retries while
 * another program may have the port, exchange() sends and checks the line that comes back, and a
 * failed exchange drains the input before it returns, so the next one starts with a quiet line.
 */
#include "meterlink.h"

#include "clocks.h"

#include <thread>

namespace {

// A monitor's exchange is over within a cycle; a port this busy is retried.
bool mayFreeSoon(const PortFault &fault)
{
    return fault.kind == PortFaultKind::InUse || fault.kind == PortFaultKind::ConnectionRefused
           || fault.kind == PortFaultKind::ClosedAtOnce;
}

constexpr int kRetryOpenMs = 100;
// Lines a failed exchange may still leave; a meter sends one per request.
constexpr int kMostLeftoverLines = 8;

} // namespace

MeterLink::MeterLink(std::string portName) : portName_(std::move(portName)) {}

PortFault MeterLink::open()
{
    const std::int64_t giveUpAt = steadyNowMs() + kPortWaitMs;
    for (;;) {
        port_.open(portName_);
        // The fault is copied before close(), so what is returned still describes the failed
        // attempt.
        const PortFault fault = port_.openFault();
        if (fault.kind == PortFaultKind::None) {
            port_.configure(kMeterLineSettings);
            return fault;
        }
        port_.close();
        if (!mayFreeSoon(fault) || steadyNowMs() >= giveUpAt)
            return fault;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryOpenMs));
    }
}

void MeterLink::close()
{
    port_.close();
}

void MeterLink::send(const std::string &request)
{
    port_.sendString(request);
    bytesSent_ += static_cast<long long>(request.size());
}

std::optional<std::string> MeterLink::exchange(const std::string &request, const std::string &tag, int waitMs)
{
    send(request);
    std::string line = port_.recvString(waitMs);
    // The two extra bytes stand for the line end, which is not in the returned string: 10
    // characters count as 12.
    bytesReceived_ += static_cast<long long>(line.size()) + (line.empty() ? 0 : 2);
    // The comma is part of the comparison, so tag "L1" accepts "L1,5" but not "L12,5".
    if (!line.empty() && (tag.empty() || line.compare(0, tag.size() + 1, tag + ",") == 0))
        return line;
    discardWhatIsLeft();
    return std::nullopt;
}

void MeterLink::discardWhatIsLeft()
{
    for (int i = 0; i < kMostLeftoverLines && port_.isOpen(); ++i) {
        // An empty string alone does not prove silence: with a NotAReading fault the loop goes on
        // listening, for at most 8 rounds.
        if (port_.recvString(kSettleMs).empty() && port_.exchangeFault().kind != PortFaultKind::NotAReading)
            return;
    }
}
