// Clients that try to wear the server out, under Wine over Winsock
// loopback: requests trickled in a byte at a time, a head without end, a
// body beyond the limit, more connections than it serves, and clients that
// hang up with a reset. Each is refused with its status and dropped, and
// the others keep their answers.
#include "windowsstation.h"
#include "winsockclient.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <vector>

namespace {

const std::string kSkyQuality = "/api/v1/observingconditions/0/skyquality";
const std::string kClose = "Connection: close\r\n\r\n";

std::string headerLines(int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "X-Line-" + std::to_string(i) + ": some value\r\n";
    return lines;
}

// Sends `head` at once, then a byte every 250 ms for 20 s at the most,
// until the server answers; gives what it sent.
std::string trickle(int port, const std::string &head)
{
    LoopbackConnection connection(port);
    if (!connection.send(head))
        return "not sent";
    std::string answer;
    for (int drip = 0; drip < 80; ++drip) {
        answer += connection.receive(250);
        if (answer.find("HTTP/1.1 408") != std::string::npos || !connection.send("x"))
            return answer;
    }
    return "dripped to the end: " + answer.substr(0, 20);
}

class WindowsHostileClients : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(station.problem(), "");
        station.publishReadings(3, 21.5, 0.25);
    }

    int port() const { return station.port(); }
    void expectStillServing() { EXPECT_EQ(httpGet(port(), kSkyQuality).status, 200); }

    WindowsStation station;
};

struct RefusalRow
{
    const char *name;
    std::string request;
    int status;
};

TEST_F(WindowsHostileClients, requestsBeyondTheLimits)
{
    const std::string get = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string put = "PUT /api/v1/observingconditions/0/refresh HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n";
    const RefusalRow rows[] = {
        {"fifty header lines", get + headerLines(50) + kClose, 200},
        {"two thousand header lines", get + headerLines(2000) + kClose, 431},
        {"empty names without end", get + std::string(60000, ':') + kClose, 431},
        {"a body of 8 KiB", put + "Content-Length: 8192\r\n" + kClose + std::string(8192, 'A'), 200},
        {"a body beyond 8 KiB", put + "Content-Length: 100000\r\n" + kClose + std::string(100000, 'A'), 413},
    };
    for (const RefusalRow &row : rows) {
        SCOPED_TRACE(row.name);
        const HttpAnswer answer = exchange(port(), row.request);
        EXPECT_EQ(answer.status, row.status) << answer.head.substr(0, 60);
        expectStillServing();
    }
}

// Clients that trickle their request in are answered 408 once its time to
// arrive is over, and meanwhile every other request is answered.
TEST_F(WindowsHostileClients, trickledRequests)
{
    for (const std::string head : {"GE", "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "}) {
        SCOPED_TRACE(head);
        std::vector<std::future<std::string>> drippers;
        for (int i = 0; i < 8; ++i)
            drippers.push_back(std::async(std::launch::async, trickle, port(), head));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(httpGet(port(), kSkyQuality).status, 200);
        for (auto &dripper : drippers) {
            const std::string answer = dripper.get();
            EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer.substr(0, 60);
        }
    }
}

// Connections beyond the cap that say nothing: those beyond it are told
// 503 at once, the others are closed when they stay silent.
TEST_F(WindowsHostileClients, silentConnectionsBeyondTheCap)
{
    std::vector<std::unique_ptr<LoopbackConnection>> connections;
    for (int i = 0; i < 320; ++i) {
        connections.push_back(std::make_unique<LoopbackConnection>(port()));
        ASSERT_TRUE(connections.back()->isOpen()) << "connection " << i;
    }
    std::vector<std::future<std::string>> answers;
    for (auto &connection : connections)
        answers.push_back(
            std::async(std::launch::async, [&connection] { return connection->receive(60000); }));
    std::map<std::string, int> seen;
    for (auto &answer : answers)
        ++seen[answer.get().substr(0, 12)];
    EXPECT_GT(seen["HTTP/1.1 503"], 0);
    EXPECT_EQ(seen["HTTP/1.1 503"] + seen[""], 320) << "another answer than 503 or none";
    expectStillServing();
}

// Clients gone before their answer is written, some with a reset, never
// end the server.
TEST_F(WindowsHostileClients, hangingUp)
{
    for (const std::string target : {"/", "/series", "/events"}) {
        for (int i = 0; i < 20; ++i) {
            LoopbackConnection connection(port());
            connection.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            if (i % 2 == 1)
                connection.resetOnClose();
        }
    }
    station.publishReadings(1, 21.5, 0.25); // live pages that went away notice it here
    expectStillServing();
}

} // namespace
