#pragma once

#include "reply.h"
#include "replyscript.h"
#include "skyscenario.h"
#include "tcpanswerer.h"

#include <cstdint>
#include <string>
#include <vector>

// A simulated network meter: the replies of a ReplyScript over TCP, one
// connection at a time (TcpAnswerer). The same script as MeterSimulator's,
// so a test scripts a network meter as it scripts a serial one:
//
//     NetworkMeterSimulator sim;
//     QVERIFY(sim.start("127.0.0.1"));
//     port.open(sim.endpoint());            // "127.0.0.1:PORT"
//     sim.queue(Reply::good("17.25"));
//     sim.setBehaviour({TcpBehaviour::Connection::CloseAtOnce});
//
// Every member may be called from any thread (start() and stop() from one
// thread at a time).
class NetworkMeterSimulator
{
public:
    NetworkMeterSimulator();
    ~NetworkMeterSimulator(); // stop()
    NetworkMeterSimulator(const NetworkMeterSimulator &) = delete;
    NetworkMeterSimulator &operator=(const NetworkMeterSimulator &) = delete;

    // Listens on the numeric `address` and `port` (0: any free one).
    bool start(const std::string &address = "127.0.0.1", std::uint16_t port = 0);
    void stop();
    std::uint16_t port() const { return answerer_.port(); }
    // The name the monitor takes: "127.0.0.1:PORT", "[::1]:PORT".
    std::string endpoint() const { return answerer_.endpoint(); }

    void queue(const Reply &reply) { script_.queue(reply); }
    void setDefault(const Reply &reply) { script_.setDefault(reply); }
    void setScenario(Scenario scenario, std::uint64_t seed = 1, int replyDelayMs = 0)
    {
        script_.setScenario(scenario, seed, replyDelayMs);
    }
    void setBehaviour(const TcpBehaviour &behaviour) { answerer_.setBehaviour(behaviour); }

    void setIdentity(const std::optional<std::string> &answer) { script_.setIdentity(answer); }
    void setCalibration(const std::optional<std::string> &answer) { script_.setCalibration(answer); }
    void setSerialField(bool on) { script_.setSerialField(on); }
    int identityRequestCount() const { return script_.identityRequestCount(); }
    int calibrationRequestCount() const { return script_.calibrationRequestCount(); }

    int requestCount() const { return script_.requestCount(); }
    int connectionCount() const { return answerer_.connectionCount(); }
    bool waitForRequests(int count, int timeoutMs) const { return script_.waitForRequests(count, timeoutMs); }
    std::vector<std::string> sentReadings() const { return script_.sentReadings(); }

private:
    ReplyScript script_;
    TcpAnswerer answerer_; // after the script it reads from
};
