#pragma once

#include "loggingmeter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class PseudoTerminal;

// Carries a LoggingMeter's answers over a pseudo-terminal (behind an
// optional symlink, so the port keeps its name when the cable is pulled and
// put back) or over TCP, one connection at a time like a network meter's
// bridge, on a thread of its own. A request is everything up to its "x";
// each is answered before the next is read, as the meter does.
//
//     LoggingMeter meter({50000});
//     LoggingMeterServer server(meter);
//     QVERIFY(server.startOnPty(dir.filePath("meter").toStdString()));
//     // the program under test opens server.portName()
class LoggingMeterServer
{
public:
    explicit LoggingMeterServer(LoggingMeter &meter);
    ~LoggingMeterServer(); // stop()
    LoggingMeterServer(const LoggingMeterServer &) = delete;
    LoggingMeterServer &operator=(const LoggingMeterServer &) = delete;

    // `linkPath` empty: the /dev/pts name itself.
    bool startOnPty(const std::string &linkPath = {});
    // A numeric address ("127.0.0.1", "::1"); port 0 for any free one.
    bool startOnTcp(const std::string &address, std::uint16_t port = 0);
    void stop();

    // What a client opens: the link, the pty, or "127.0.0.1:PORT".
    std::string portName() const;
    // After a pulled cable that does not come back by itself.
    void plugIn();
    // Paces each exchange as a serial line of this speed would (ten bits a
    // byte, request and answer one after the other); 0, the default, for
    // the pty's own speed. Before start().
    void setLineBaud(int baud) { lineBaud_ = baud; }

private:
    bool plugPty();
    void unplugPty();
    void run();
    void servePty();
    void serveTcp();
    // Answers every complete request in `inbox`; false when the cable is pulled.
    bool answerRequests(std::string &inbox, int fd, bool overTcp);
    bool writeAll(int fd, const std::string &bytes, bool overTcp);
    // Waits up to `ms` for `fd` (or the wake pipe); the poll revents of fd, or -1 when woken.
    int waitFor(int fd, short events, int ms);
    void pullCable(bool overTcp);

    LoggingMeter &meter_;
    std::string linkPath_;
    std::string address_;
    std::uint16_t port_ = 0;
    bool overTcp_ = false;
    int lineBaud_ = 0;

    mutable std::mutex mutex_;
    std::unique_ptr<PseudoTerminal> pty_;
    std::string ptyPath_;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> pluggedIn_{true};
    std::thread worker_;
};
