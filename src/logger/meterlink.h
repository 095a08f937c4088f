#pragma once

#include "meterport.h"
#include "portfault.h"

#include <optional>
#include <string>

// The logging meter's port, held open for a whole session (a download of a
// million records cannot reopen it for each), with the monitor's port names:
// a serial device or COM port, or a network meter's "host:port". The port's
// own lock keeps two programs apart: while a monitor holds the port for an
// exchange, open() waits for it; a port still held after kPortWaitMs stays
// the other program's, and open() says who holds it.
class MeterLink
{
public:
    explicit MeterLink(std::string portName);

    // A monitor holds the port for one exchange of at most about a second
    // every reading cycle; a wait of three covers one with room to spare.
    static constexpr int kPortWaitMs = 3000;
    // The meter answers a request within a few milliseconds; a slow USB
    // adapter or a network bridge adds up to a few hundred.
    static constexpr int kReplyWaitMs = 300;
    // How long an exchange that failed listens for the rest of its answer,
    // so a late reply is never taken for the next one's.
    static constexpr int kSettleMs = 150;

    // Opens and holds the port; the fault when it cannot.
    PortFault open();
    void close();
    const std::string &portName() const { return portName_; }

    // Sends `request` and takes one line; nothing when none came in time,
    // or when what came is not a line starting with `tag` and a comma (any
    // line for an empty tag). What a failed exchange leaves on the line is
    // discarded.
    std::optional<std::string> exchange(const std::string &request, const std::string &tag,
                                        int waitMs = kReplyWaitMs);
    // Sends a request that the meter does not answer (an erase).
    void send(const std::string &request);

    // Bytes sent and received over the session so far.
    long long bytesSent() const { return bytesSent_; }
    long long bytesReceived() const { return bytesReceived_; }

private:
    void discardWhatIsLeft();

    std::string portName_;
    MeterPort port_;
    long long bytesSent_ = 0;
    long long bytesReceived_ = 0;
};
