#pragma once

#include "portfault.h"
#include "timestamp.h"

#include <cstdint>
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

    std::int64_t finishedAtUnixMs = 0; // the same moment in UTC, for the skyglow file

    // Whether the meter was asked who it is after the reading, and what it
    // said ("" for nothing) to the identity and calibration requests.
    bool identityAsked = false;
    std::string identityAnswer;
    std::string calibrationAnswer;
};

// Opens the named port, sends the request, takes one reply line and closes
// the port again. With `askIdentity`, a reply that has the reading's fields
// is followed, before the close, by the identity and the calibration
// request, each bounded as the reading is; the reading's time and fault are
// those of its own reply. Never throws: a failed exchange is an empty reply
// and its fault.
MeterExchange exchangeWithMeter(MeterPort &port, const std::string &portName, bool askIdentity = false);
