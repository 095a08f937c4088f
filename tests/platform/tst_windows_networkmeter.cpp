// The meter port on a network meter through Winsock, under Wine: a bridge
// on loopback in this process answers one connection at a time as scripted,
// and the port reads it with the same bounds as on POSIX.
#include "meterport.h"
#include "oneexchange.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

const std::string kLine = "a,21.37,b,c,d,e";
// Upper bound for one exchange: the port's own line limit plus four seconds of slack, so a slow
// machine passes and a hang still fails.
constexpr auto kHang = std::chrono::milliseconds(MeterPort::kMaxLineMs + 4000);
constexpr auto kAtOnce = std::chrono::milliseconds(400);

using Behaviour = std::function<void(SOCKET)>;

// Takes each connection in turn and does with it what the next behaviour
// says, then closes it.
class ScriptedBridge
{
public:
    // The address keeps port 0, so the system picks a free port at bind and getsockname reads back
    // which one. The worker starts last because run() uses the listener straight away.
    ScriptedBridge()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr *>(&address), length);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        worker_ = std::thread([this] { run(); });
    }
    ~ScriptedBridge()
    {
        {
            // Set before the listener closes, so that a connection accepted in between is closed
            // without running a behaviour.
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ::closesocket(listener_); // ends the accept
        // Waits for a behaviour still running, and one in untilClosed() ends only when its client
        // closes. Winsock is released after that, since the worker calls it until it returns.
        worker_.join();
        WSACleanup();
    }
    // Queue the behaviour before the client connects: a connection that finds the script empty is
    // closed without an answer.
    void then(Behaviour behaviour)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        script_.push_back(std::move(behaviour));
    }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    void run()
    {
        for (;;) {
            const SOCKET connection = ::accept(listener_, nullptr, nullptr);
            if (connection == INVALID_SOCKET)
                return;
            // Taken out under the lock but run after its release, so a long behaviour holds up
            // neither then() nor the destructor's setting of stopping_.
            Behaviour behaviour;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) {
                    ::closesocket(connection);
                    return;
                }
                if (!script_.empty()) {
                    behaviour = std::move(script_.front());
                    script_.pop_front();
                }
            }
            if (behaviour)
                behaviour(connection);
            ::closesocket(connection);
        }
    }

    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    // Guards script_ and stopping_, which the test's thread and the worker share.
    std::mutex mutex_;
    std::deque<Behaviour> script_;
    bool stopping_ = false;
    std::thread worker_;
};

// TCP keeps no message boundaries, so "rx" may arrive split over two reads; the bytes are gathered
// until it shows up. False means the client closed or the read failed first.
bool awaitRequest(SOCKET connection)
{
    std::string inbox;
    char buffer[64];
    while (inbox.find("rx") == std::string::npos) {
        const int count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0)
            return false;
        inbox.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

void sendText(SOCKET connection, const std::string &text)
{
    ::send(connection, text.data(), static_cast<int>(text.size()), 0);
}

// Waits until the client closes, so the reply's fate is the client's.
void untilClosed(SOCKET connection)
{
    char buffer[64];
    while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
}

// With pieceBytes 0 the reply goes out in one send and gapMs is unused. The lambda copies its
// arguments because it runs later, on the bridge's thread, when the caller's temporary string is
// gone.
Behaviour answering(const std::string &bytes, int delayMs = 0, int gapMs = 0, std::size_t pieceBytes = 0)
{
    return [=](SOCKET connection) {
        if (!awaitRequest(connection))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (pieceBytes == 0) {
            sendText(connection, bytes);
        } else {
            // For kLine plus CR LF, 17 bytes in pieces of 4 make five sends and four gaps; the CR
            // ends the fourth piece and the LF travels alone in the fifth.
            for (std::size_t at = 0; at < bytes.size(); at += pieceBytes) {
                if (at > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
                sendText(connection, bytes.substr(at, pieceBytes));
            }
        }
        untilClosed(connection);
    };
}

using Exchange = TimedExchange;

TEST(WindowsNetworkMeter, exchangesThroughWinsock)
{
    ScriptedBridge bridge;
    struct Case
    {
        const char *what;
        Behaviour behaviour;
        std::string line;
        PortFaultKind fault;
    };
    // One port serves all cases in turn, so the last reading also shows that the failures before
    // it leave nothing behind.
    const Case cases[] = {
        {"a reading", answering(kLine + "\r\n"), kLine, PortFaultKind::None},
        {"late, as over a VPN", answering(kLine + "\r\n", 300), kLine, PortFaultKind::None},
        {"in pieces", answering(kLine + "\r\n", 0, 50, 4), kLine, PortFaultKind::None},
        {"two lines", answering(kLine + "\r\nnext,1,2,3,4,5\r\n"), kLine, PortFaultKind::None},
        {"silent", [](SOCKET connection) { untilClosed(connection); }, "", PortFaultKind::RequestUnanswered},
        {"closed at once", [](SOCKET) {}, "", PortFaultKind::ClosedAtOnce},
        {"no line end", answering(std::string(MeterPort::kMaxLineBytes + 8, 'a')), "",
         PortFaultKind::NotAReading},
        {"a reading again", answering(kLine + "\r\n"), kLine, PortFaultKind::None},
    };
    MeterPort port;
    for (const Case &c : cases) {
        bridge.then(c.behaviour);
        // Both name forms, alternately.
        const bool withScheme = (&c - cases) % 2 == 1;
        const Exchange exchange = exchangeOnce(port, (withScheme ? "tcp://" : "") + bridge.endpoint());
        EXPECT_EQ(exchange.line, c.line) << c.what;
        EXPECT_EQ(int(exchange.fault), int(c.fault)) << c.what;
        EXPECT_LT(exchange.took, kHang) << c.what;
        EXPECT_FALSE(port.isOpen()) << c.what;
    }
}

TEST(WindowsNetworkMeter, refusedAtOnce)
{
    std::string endpoint;
    {
        // The bridge lives only in this block: its destructor closes the listener, leaving an
        // endpoint that was just valid but where nothing listens any more.
        ScriptedBridge gone;
        endpoint = gone.endpoint();
    }
    MeterPort port;
    const Exchange refused = exchangeOnce(port, endpoint);
    EXPECT_EQ(refused.line, "");
    EXPECT_EQ(int(refused.fault), int(PortFaultKind::ConnectionRefused));
    EXPECT_LT(refused.took, kAtOnce + std::chrono::milliseconds(MeterPort::kConnectOverNetworkMs));
}

} // namespace
