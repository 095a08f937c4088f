#pragma once

// One exchange as the station makes it, timed, with why it gave no line: for
// the network meter's tests on either system.

#include "meterport.h"

#include <chrono>
#include <string>

struct TimedExchange
{
    std::string line;
    PortFaultKind fault;
    std::chrono::steady_clock::duration took;
    long long elapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    }
};

inline TimedExchange exchangeOnce(MeterPort &port, const std::string &name)
{
    const auto start = std::chrono::steady_clock::now();
    port.open(name);
    port.configure(kMeterLineSettings);
    port.sendString("rx");
    std::string line = port.recvString(100);
    const PortFaultKind fault = port.exchangeFault().kind;
    port.close();
    return {line, fault, std::chrono::steady_clock::now() - start};
}
