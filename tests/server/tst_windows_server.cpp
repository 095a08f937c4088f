// The monitor's server as Windows clients see it, under Wine: the real
// StationServer in this process on a free loopback port, asked over
// Winsock for Alpaca members and discovery, the metrics, and the page's
// state and series, while the test publishes readings as the cycle does.
// With NOXEL_EXPECT_DECIMAL_COMMA set, the process first takes the user's
// region (LC_ALL=de_DE.UTF-8 under Wine), as the monitor does.
#include "windowsstation.h"
#include "winsockclient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cstdlib>
#include <future>
#include <regex>

namespace {

using nlohmann::json;

const std::string kConditions = "/api/v1/observingconditions/0/";
const std::string kSafety = "/api/v1/safetymonitor/0/";
constexpr int kDiscoveryPort = 32227;

json jsonOf(const HttpAnswer &answer)
{
    return json::parse(answer.body, nullptr, false);
}

class WindowsServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("NOXEL_EXPECT_DECIMAL_COMMA")) {
            std::setlocale(LC_ALL, "");
            ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",") << "the region was not taken";
        }
        ASSERT_EQ(station.problem(), "");
        ASSERT_GT(station.port(), 0);
        station.publishReadings(12, 21.5, 0.25);
    }

    int port() const { return station.port(); }

    WindowsStation station;
};

struct AlpacaRow
{
    const char *name;
    std::string method; // GET or PUT
    std::string target;
    std::string form;
    int status;
    int error;         // ErrorNumber of a 200 answer
    const char *value; // the Value as compact JSON; nullptr for none
};

// One client's session, in order: the devices answer before connecting,
// then as connected; names in a PUT body are matched exactly.
TEST_F(WindowsServer, alpacaSession)
{
    const AlpacaRow rows[] = {
        {"connected before connecting", "GET", kConditions + "connected", "", 200, 0, "false"},
        {"sky quality before connecting", "GET", kConditions + "skyquality", "", 200, 0x407, nullptr},
        {"unsafe before connecting", "GET", kSafety + "issafe", "", 200, 0, "false"},
        {"connect", "PUT", kConditions + "connect", "", 200, 0, nullptr},
        {"connected, exactly named", "PUT", kSafety + "connected", "Connected=True", 200, 0, nullptr},
        {"connected", "GET", kConditions + "connected", "", 200, 0, "true"},
        {"sky quality", "GET", kConditions + "skyquality", "", 200, 0, "21.5"},
        {"safe", "GET", kSafety + "issafe", "", 200, 0, "true"},
        {"sensor it lacks", "GET", kConditions + "temperature", "", 200, 0x400, nullptr},
        {"query names in any case", "GET", kConditions + "sensordescription?sensorname=SKYQUALITY", "", 200,
         0, "\"Sky quality in magnitudes per square arcsecond from the Noxel sky-brightness meter\""},
        {"PUT name in the wrong case", "PUT", kSafety + "connected", "connected=True", 400, 0, nullptr},
        {"unknown member", "GET", kConditions + "moonphase", "", 400, 0, nullptr},
        {"unknown device", "GET", "/api/v1/telescope/0/connected", "", 400, 0, nullptr},
        {"api versions", "GET", "/management/apiversions", "", 200, 0, "[1]"},
    };
    for (const AlpacaRow &row : rows) {
        SCOPED_TRACE(row.name);
        const HttpAnswer answer =
            row.method == "GET" ? httpGet(port(), row.target) : httpPut(port(), row.target, row.form);
        ASSERT_EQ(answer.status, row.status) << answer.head;
        if (row.status != 200) {
            EXPECT_FALSE(answer.body.empty()); // says what was wrong
            continue;
        }
        const json body = jsonOf(answer);
        ASSERT_TRUE(body.is_object()) << answer.body;
        EXPECT_EQ(body.value("ErrorNumber", -1), row.error);
        EXPECT_GE(body.value("ServerTransactionID", 0), 1);
        if (row.value) {
            EXPECT_EQ(body["Value"].dump(), row.value);
        }
    }
}

// The devices' IDs come from the machine's identity (Windows' MachineGuid)
// and the port: the same for the same port, run after run.
TEST_F(WindowsServer, uniqueIdsFollowTheMachineAndPort)
{
    const json devices = jsonOf(httpGet(port(), "/management/v1/configureddevices"))["Value"];
    ASSERT_EQ(devices.size(), 2u);
    const std::regex guid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    EXPECT_TRUE(std::regex_match(devices[0].value("UniqueID", ""), guid)) << devices.dump();
    EXPECT_NE(devices[0]["UniqueID"], devices[1]["UniqueID"]);
    EXPECT_EQ(jsonOf(httpGet(port(), "/management/v1/configureddevices"))["Value"], devices);
}

// A server stopped at once after its start (the monitor closed while it
// starts) ends instead of accepting on; the thread cannot be stopped, so a
// hang ends the test program.
TEST(WindowsServerLife, stopsRightAfterItsStart)
{
    for (int round = 0; round < 10; ++round) {
        auto stopped = std::async(std::launch::async, [] {
            SnapshotBoard board;
            StationServer server(board);
            return server.start(ServeAddress{"127.0.0.1", 0});
        });
        if (stopped.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "round " << round << ": the server did not stop";
            std::_Exit(1);
        }
        EXPECT_EQ(stopped.get(), "");
    }
}

// Winsock's own words for why, as the monitor prints them before it ends.
TEST_F(WindowsServer, aTakenPortIsRefusedWithTheReason)
{
    SnapshotBoard board;
    StationServer second(board);
    const std::string problem = second.start(ServeAddress{"127.0.0.1", static_cast<std::uint16_t>(port())});
    const std::string expected = "cannot listen on 127.0.0.1:" + std::to_string(port()) + ": ";
    EXPECT_EQ(problem.rfind(expected, 0), 0u) << problem;
    EXPECT_GT(problem.size(), expected.size() + 5) << problem;
}

TEST_F(WindowsServer, discoveryOverUdpLoopback)
{
    const json answer = json::parse(askOverUdp(kDiscoveryPort, "alpacadiscovery1", 5000), nullptr, false);
    EXPECT_EQ(answer, json({{"AlpacaPort", port()}}));
    EXPECT_EQ(askOverUdp(kDiscoveryPort, "alpacadiscovery2", 500), "");
}

TEST_F(WindowsServer, metricsExposition)
{
    const HttpAnswer answer = httpGet(port(), "/metrics");
    ASSERT_EQ(answer.status, 200);
    EXPECT_NE(answer.head.find("\r\nContent-Type: text/plain; version=0.0.4"), std::string::npos)
        << answer.head;
    for (const char *line :
         {"\nnoxel_zenitor_sky_quality_mpsas 21.5\n", "\nnoxel_zenitor_clear_sky_factor 0.25\n",
          "\nnoxel_zenitor_history_readings 10\n", "\nnoxel_zenitor_readings_total 12\n",
          "# TYPE noxel_zenitor_readings_total counter\n"})
        EXPECT_NE(answer.body.find(line), std::string::npos) << line << " not in\n" << answer.body;
}

TEST_F(WindowsServer, pageState)
{
    const json state = jsonOf(httpGet(port(), "/state"));
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["reading"], 21.5);
    EXPECT_EQ(state["historyCount"], 10);
    EXPECT_EQ(state["readings"], 12);
    EXPECT_EQ(state["sequence"], 12);
    EXPECT_EQ(state["seriesEnd"], 12);
}

struct SeriesRow
{
    const char *query;
    int status;
    int end; // of a 200 answer: the index after the last point sent
    bool more;
    std::size_t points;
};

TEST_F(WindowsServer, pageSeries)
{
    const SeriesRow rows[] = {
        {"", 200, 12, false, 12},
        {"?from=10", 200, 12, false, 2},
        {"?from=3&limit=4", 200, 7, true, 4},
        {"?from=12", 200, 12, false, 0},
        {"?from=x", 400, 0, false, 0},
        {"?limit=0", 400, 0, false, 0},
    };
    for (const SeriesRow &row : rows) {
        SCOPED_TRACE(row.query);
        const HttpAnswer answer = httpGet(port(), std::string("/series") + row.query);
        ASSERT_EQ(answer.status, row.status);
        if (row.status != 200)
            continue;
        const json series = jsonOf(answer);
        EXPECT_EQ(series["end"], row.end);
        EXPECT_EQ(series["more"], row.more);
        ASSERT_EQ(series["points"].size(), row.points);
        if (row.points > 0) {
            EXPECT_EQ(series["points"][0][1], 21.5);
        }
    }
}

} // namespace
