/*
 * Runs one blocking request and reply on the caller's thread and gathers what the port reports of
 * it.
 */
#include "meterexchange.h"

#include "clocks.h"
#include "meterport.h"

MeterExchange exchangeWithMeter(MeterPort &port, const std::string &portName)
{
    MeterExchange exchange;
    exchange.portName = portName;
    port.open(portName);
    port.configure(kMeterLineSettings);
    port.sendString(kReadingRequest);
    exchange.reply = port.recvString(kReplyTimeoutMs);
    port.close();
    // Taken after the close, so the time includes it.
    exchange.finishedAt = localNow();
    exchange.fault = port.exchangeFault();
    exchange.askedTwice = port.askedTwice();
    return exchange;
}
