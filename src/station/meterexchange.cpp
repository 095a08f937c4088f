#include "meterexchange.h"

#include "clocks.h"
#include "meteridentity.h"
#include "meterport.h"
#include "replyfields.h"

namespace {

std::string answerTo(MeterPort &port, std::string_view request)
{
    port.sendString(std::string(request));
    return port.recvString(kReplyTimeoutMs);
}

} // namespace

MeterExchange exchangeWithMeter(MeterPort &port, const std::string &portName, bool askIdentity)
{
    MeterExchange exchange;
    exchange.portName = portName;
    port.open(portName);
    port.configure(kMeterLineSettings);
    port.sendString(kReadingRequest);
    exchange.reply = port.recvString(kReplyTimeoutMs);
    exchange.finishedAt = localNow();
    exchange.finishedAtUnixMs = unixNowMs();
    exchange.fault = port.exchangeFault();
    exchange.askedTwice = port.askedTwice();
    // Only a meter that has just answered with a reading's fields is asked:
    // a silent port costs no further wait.
    if (askIdentity && splitReply(exchange.reply).size() >= kReplyFieldCount) {
        exchange.identityAsked = true;
        exchange.identityAnswer = answerTo(port, kIdentityRequest);
        exchange.calibrationAnswer = answerTo(port, kCalibrationRequest);
    }
    port.close();
    return exchange;
}
