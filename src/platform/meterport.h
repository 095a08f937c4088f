#pragma once

#include "hostport.h"
#include "linesettings.h"
#include "portfault.h"

#include <memory>
#include <random>
#include <string>

class HostResolver;
class NetworkConnection;
class SerialDevice;

// The meter's port, opened and closed for every exchange: a serial port, or
// a network meter's TCP connection when the name is a network name (see
// classifyMeterName). It records its failures and never raises them: a
// failed open makes every later call up to close() do nothing, and a
// failed receive gives an empty line.
class MeterPort
{
public:
    MeterPort();
    ~MeterPort();
    MeterPort(const MeterPort &) = delete;
    MeterPort &operator=(const MeterPort &) = delete;

    // Opens the named serial port exclusively for reading and writing; on
    // success raises RTS, then DTR, and discards whatever is pending both
    // ways. On Windows "COMn" (any case) opens port n, also above 9;
    // elsewhere the name is the device path or bare device name. A network
    // name connects instead, every cost bounded (NetworkConnection): the
    // bridge takes one connection at a time, and is free again between
    // exchanges.
    void open(const std::string &portName);

    // Line settings of a serial port; DTR and RTS stay raised while the port
    // is open. A network meter's bridge has its own, set up in the bridge.
    void configure(const LineSettings &settings);

    // Writes exactly these bytes and returns once they are written.
    void sendString(const std::string &bytes);

    // The next line without its CR LF; empty when timeoutMs of silence pass
    // before a CR LF, when the line grows beyond kMaxLineBytes or takes longer
    // than kMaxLineMs in all, or when the port fails. Over the network the
    // first byte may take up to kFirstByteOverNetworkMs (the gaps inside
    // the line keep timeoutMs).
    std::string recvString(int timeoutMs);

    // Discards everything pending both ways, drops RTS then DTR, closes.
    void close();

    bool isOpen() const;
    // Why the last open() failed, in the observer's terms; kind None once
    // the port opened.
    const PortFault &openFault() const { return openFault_; }
    // Why the last exchange gave no line: the open's fault, or the
    // receive's (nothing came at all; something came that is no line); kind
    // None after a line.
    const PortFault &exchangeFault() const;
    // The last failure, as the platform reported it; for diagnosis only.
    int lastError() const;
    // Whether the last exchange asked a busy network meter a second time.
    bool askedTwice() const { return retried_; }

    static constexpr std::size_t kMaxLineBytes = 4096;
    static constexpr int kMaxLineMs = 1000;
    // A meter behind a VPN or a radio link answers 100 to 300 ms later than
    // on its cable, and the meter itself takes up to the serial 100 ms:
    // half a second holds both with room to spare, and with the connect's
    // own bound leaves the 2 s cycle most of its time.
    static constexpr int kFirstByteOverNetworkMs = 500;
    // A LAN answers a handshake in a millisecond, a VPN or a radio link in
    // 100 to 300 ms; a host that has not answered in half a second is down
    // or out of reach.
    static constexpr int kConnectOverNetworkMs = 500;
    // How long an exchange waits for a host name not looked up yet (a hosts
    // file answers in microseconds, a name server on the LAN in a few ms);
    // a slower answer, when it comes, serves the exchanges after. Names are
    // looked up on a thread of their own and kept for a minute.
    static constexpr int kNameLookUpWaitMs = 100;
    // A bridge that takes one connection at a time refuses a second program
    // for as long as the first one's exchange lasts (its request, the
    // meter's 100 ms, the close), or takes the connection and closes it at
    // once. Either is tried once more within the exchange (connected, the
    // request sent again) after a wait drawn between these bounds: long
    // enough for the other's exchange to end, and different for each
    // monitor, so two that asked at the same moment do not ask together
    // again.
    static constexpr int kRefusedRetryLeastMs = 150;
    static constexpr int kRefusedRetryMostMs = 350;

    // The device path that open() uses on Windows: "COM" and a decimal number
    // n >= 1, in any letter case, becomes "\\.\COM" + n (so COM12 opens);
    // any other name is returned unchanged.
    static std::string windowsDevicePath(const std::string &portName);

    // The device path that open() uses on POSIX: a bare name is a device in
    // /dev ("ttyUSB0"); a name with a slash is a path as it stands.
    static std::string posixDevicePath(const std::string &portName);

private:
    void recordError(int error);
    void connect();
    void waitBeforeRetry();
    bool askAgain();
    template <typename Link>
    std::string receiveLine(Link &link, int firstWaitMs, int gapMs, bool overNetwork);

    std::unique_ptr<SerialDevice> device_;
    // Made when a network name is first opened.
    std::unique_ptr<HostResolver> resolver_;
    std::unique_ptr<NetworkConnection> connection_;
    // Draws the waits before a refused connection's second try; seeded
    // apart in every process.
    std::minstd_rand retryWaits_;
    // The network meter of this exchange, and what was sent to it, for
    // the one retry an exchange gets.
    HostAndPort networkAddress_;
    std::string request_;
    bool retried_ = false;
    int lastError_ = 0;
    PortFault openFault_;
    PortFault receiveFault_;
};
