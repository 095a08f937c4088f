#pragma once

#include "portfault.h"
#include "timestamp.h"

#include <string>

class MeterPort;

// The request a reading cycle sends, and how long the reply may keep silent
// before the exchange gives up on it.
inline constexpr char kReadingRequest[] = "rx";
inline constexpr int kReplyTimeoutMs = 100;

// One exchange with the meter as it ended: the port it asked, the reply
// line ("" when none came), why none came, and the local time taken right
// after it, which stamps the cycle's status line and log line.
struct MeterExchange
{
    std::string portName; // in the observer's encoding, as typed
    std::string reply;
    PortFault fault; // kind None after a line
    LocalDateTime finishedAt;
    // A network meter busy with another program was asked once more.
    bool askedTwice = false;
};

// Opens the named port, sends the request, takes one reply line and closes
// the port again. Never throws: a failed exchange is an empty reply and its
// fault.
MeterExchange exchangeWithMeter(MeterPort &port, const std::string &portName);
