// The meter port's Win32 half under Wine. Without a meter: ports that cannot
// be opened. With NOXEL_WINE_COM_PORT naming a COM port mapped onto the
// simulated meter's pty (withscriptedmeter.sh), one exchange per scripted
// reply, in the order the meter was given them.
#include "meterport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

const std::string kLine = "a,21.37,b,c,d,e";

// Far beyond the longest exchange (the line's own one-second bound); only a
// hang reaches it.
constexpr auto kHang = std::chrono::milliseconds(MeterPort::kMaxLineMs + 4000);
constexpr auto kAtOnce = std::chrono::milliseconds(1500);

struct Exchange
{
    std::string line;
    std::chrono::steady_clock::duration took;
};

Exchange exchangeOnce(MeterPort &port, const std::string &portName)
{
    const auto start = std::chrono::steady_clock::now();
    port.open(portName);
    port.configure(kMeterLineSettings);
    port.sendString("rx");
    std::string line = port.recvString(100);
    port.close();
    return {line, std::chrono::steady_clock::now() - start};
}

TEST(WindowsMeterPort, portsThatCannotBeOpened)
{
    for (const char *name : {"", "COM9", "com0", "NUL", "C:\\no\\such\\port"}) {
        MeterPort port;
        const Exchange refused = exchangeOnce(port, name);
        EXPECT_FALSE(port.isOpen()) << name;
        EXPECT_NE(port.lastError(), 0) << name;
        EXPECT_EQ(refused.line, "") << name;
        EXPECT_LT(refused.took, kAtOnce) << name;
    }
}

// In the order withscriptedmeter.sh gives the meter its replies.
TEST(WindowsMeterPort, exchangesThroughAComPort)
{
    const char *portName = std::getenv("NOXEL_WINE_COM_PORT");
    if (portName == nullptr)
        GTEST_SKIP() << "no COM port onto the simulated meter (NOXEL_WINE_COM_PORT)";
    struct Case
    {
        const char *reply;
        std::string line;
    };
    const Case cases[] = {
        {"good", kLine},
        {"silent", ""},
        {"lone-cr", ""},
        {"too-long", ""}, // one byte beyond the longest line
        {"longest", std::string(MeterPort::kMaxLineBytes, 'x')},
        {"good", kLine}, // nothing of the earlier replies is left over
    };
    MeterPort port;
    for (const Case &c : cases) {
        const Exchange exchange = exchangeOnce(port, portName);
        EXPECT_EQ(exchange.line.substr(0, 80), c.line.substr(0, 80)) << c.reply;
        EXPECT_EQ(exchange.line.size(), c.line.size()) << c.reply;
        EXPECT_LT(exchange.took, kHang) << c.reply;
        EXPECT_FALSE(port.isOpen()) << c.reply;
    }
}

} // namespace
