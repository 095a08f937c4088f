// The monitor's server in this process, on Linux and on Windows: the real
// StationServer on a free loopback port, asked over real sockets for
// Alpaca members and discovery, the metrics, and the page's state and
// series, while the test publishes readings as the cycle does, so every
// answer can be compared to the reading it comes from. With
// NOXEL_EXPECT_DECIMAL_COMMA set, the process first takes the user's
// region (LC_ALL=de_DE.UTF-8; under Wine, Windows' region follows it), as
// the monitor does.

#include "discoveryquery.h"
#include "inprocessstation.h"
#include "rawhttp.h"

#ifndef _WIN32
#include "privatenetwork.h"
#endif

#include <QJsonArray>
#include <QtTest>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>

namespace {

const QByteArray kConditions = "/api/v1/observingconditions/0/";
const QByteArray kSafety = "/api/v1/safetymonitor/0/";

// A JSON value as compact text, as it stands in the answer.
QByteArray compact(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

class StationServerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<InProcessStation> station;
    int port() const { return station->port(); }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("NOXEL_EXPECT_DECIMAL_COMMA")) {
            std::setlocale(LC_ALL, "");
            QVERIFY2(QByteArray(std::localeconv()->decimal_point) == ",", "the region was not taken");
        }
        station = std::make_unique<InProcessStation>();
        QCOMPARE(station->problem(), std::string());
        QVERIFY(station->port() > 0);
        station->publishReadings(12, 21.5, 0.25);
    }

    // One client's session, in order: the devices answer before connecting,
    // then as connected; names in a PUT body are matched exactly.
    void alpacaSession_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("error");        // ErrorNumber of a 200 answer
        QTest::addColumn<QByteArray>("value"); // the Value as compact JSON; empty for none
        const auto row = [](const char *name, const char *method, const QByteArray &target, const char *form,
                            int status, int error, const char *value) {
            QTest::newRow(name) << QByteArray(method) << target << QByteArray(form) << status << error
                                << QByteArray(value);
        };
        row("connected before connecting", "GET", kConditions + "connected", "", 200, 0, "false");
        row("sky quality before connecting", "GET", kConditions + "skyquality", "", 200, 0x407, "");
        row("unsafe before connecting", "GET", kSafety + "issafe", "", 200, 0, "false");
        row("connect", "PUT", kConditions + "connect", "", 200, 0, "");
        row("connected, exactly named", "PUT", kSafety + "connected", "Connected=True", 200, 0, "");
        row("connected", "GET", kConditions + "connected", "", 200, 0, "true");
        row("sky quality", "GET", kConditions + "skyquality", "", 200, 0, "21.5");
        row("safe", "GET", kSafety + "issafe", "", 200, 0, "true");
        row("sensor it lacks", "GET", kConditions + "temperature", "", 200, 0x400, "");
        row("query names in any case", "GET", kConditions + "sensordescription?sensorname=SKYQUALITY", "",
            200, 0, "\"Sky quality in magnitudes per square arcsecond from the Noxel sky-brightness meter\"");
        row("PUT name in the wrong case", "PUT", kSafety + "connected", "connected=True", 400, 0, "");
        row("unknown member", "GET", kConditions + "moonphase", "", 400, 0, "");
        row("unknown device", "GET", "/api/v1/telescope/0/connected", "", 400, 0, "");
        row("api versions", "GET", "/management/apiversions", "", 200, 0, "[1]");
    }

    void alpacaSession()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, form);
        QFETCH(int, status);
        QFETCH(int, error);
        QFETCH(QByteArray, value);
        const HttpResult result = method == "GET" ? httpGet(port(), target) : httpPut(port(), target, form);
        QVERIFY2(result.status == status, result.head.constData());
        if (status != 200) {
            QVERIFY(!result.body.isEmpty()); // says what was wrong
            return;
        }
        QJsonParseError parsed{};
        const QJsonObject json = QJsonDocument::fromJson(result.body, &parsed).object();
        QVERIFY2(parsed.error == QJsonParseError::NoError, result.body.constData());
        QCOMPARE(json.value("ErrorNumber").toInt(-1), error);
        QVERIFY(json.value("ServerTransactionID").toInt() >= 1);
        if (!value.isEmpty())
            QCOMPARE(compact(json.value("Value")), value);
    }

    // The devices' IDs come from the machine's identity (its machine ID,
    // Windows' MachineGuid) and the port: the same for the same port, run
    // after run.
    void uniqueIdsFollowTheMachineAndPort()
    {
        const QJsonArray devices =
            httpGet(port(), "/management/v1/configureddevices").json().value("Value").toArray();
        QCOMPARE(devices.size(), 2);
        const QRegularExpression guid(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        const QString first = devices[0].toObject().value("UniqueID").toString();
        QVERIFY2(guid.match(first).hasMatch(), qPrintable(first));
        QVERIFY(first != devices[1].toObject().value("UniqueID").toString());
        QCOMPARE(httpGet(port(), "/management/v1/configureddevices").json().value("Value").toArray(),
                 devices);
    }

    // A server stopped at once after its start (the monitor closed while it
    // starts) ends instead of accepting on; the thread cannot be stopped, so
    // a hang ends the test program.
    void stopsRightAfterItsStart()
    {
        for (int round = 0; round < 10; ++round) {
            auto stopped = std::async(std::launch::async, [] {
                SnapshotBoard board;
                StationServer server(board);
                return server.start(HostAndPort{"127.0.0.1", 0});
            });
            if (stopped.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                qCritical("round %d: the server did not stop", round);
                std::_Exit(1);
            }
            QCOMPARE(stopped.get(), std::string());
        }
    }

    // The reason in words, Windows' in those of the POSIX side, as the
    // monitor prints it before it ends.
    void aTakenPortIsRefusedWithTheReason()
    {
        SnapshotBoard board;
        StationServer second(board);
        const std::string problem =
            second.start(HostAndPort{"127.0.0.1", static_cast<std::uint16_t>(port())});
#ifdef Q_OS_WIN
        const std::string reason = "Address already in use";
#else
        const std::string reason = std::strerror(EADDRINUSE); // in the region's language
#endif
        QCOMPARE(problem, "cannot listen on 127.0.0.1:" + std::to_string(port()) + ": " + reason);
    }

    void discoveryOverUdpLoopback()
    {
        const QJsonObject answer = QJsonDocument::fromJson(discover("alpacadiscovery1", 5000)).object();
        QCOMPARE(answer, (QJsonObject{{"AlpacaPort", port()}}));
        QCOMPARE(discover("alpacadiscovery2", 500), QByteArray());
    }

    // The numbers as a scraper reads them, in the C locale's digits
    // whatever the user's region.
    void metricsExposition()
    {
        const HttpResult result = httpGet(port(), "/metrics");
        QCOMPARE(result.status, 200);
        QVERIFY2(result.head.contains("\r\nContent-Type: text/plain; version=0.0.4"),
                 result.head.constData());
        for (const char *line :
             {"\nnoxel_zenitor_sky_quality_mpsas 21.5\n", "\nnoxel_zenitor_clear_sky_factor 0.25\n",
              "\nnoxel_zenitor_history_readings 10\n", "\nnoxel_zenitor_readings_total 12\n",
              "# TYPE noxel_zenitor_readings_total counter\n"})
            QVERIFY2(result.body.contains(line), qPrintable(QString::fromUtf8(line).trimmed() + " not in\n"
                                                            + QString::fromUtf8(result.body)));
    }

    void pageState()
    {
        const QJsonObject state = httpGet(port(), "/state").json();
        QCOMPARE(state.value("reading").toDouble(), 21.5);
        QCOMPARE(state.value("historyCount").toInt(), 10);
        QCOMPARE(state.value("readings").toInt(), 12);
        QCOMPARE(state.value("sequence").toInt(), 12);
        QCOMPARE(state.value("seriesEnd").toInt(), 12);
    }

    void pageSeries_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("end"); // of a 200 answer: the index after the last point sent
        QTest::addColumn<bool>("more");
        QTest::addColumn<int>("points");
        QTest::newRow("all") << QByteArray() << 200 << 12 << false << 12;
        QTest::newRow("from=10") << QByteArray("?from=10") << 200 << 12 << false << 2;
        QTest::newRow("from=3&limit=4") << QByteArray("?from=3&limit=4") << 200 << 7 << true << 4;
        QTest::newRow("from=12") << QByteArray("?from=12") << 200 << 12 << false << 0;
        QTest::newRow("from=x") << QByteArray("?from=x") << 400 << 0 << false << 0;
        QTest::newRow("limit=0") << QByteArray("?limit=0") << 400 << 0 << false << 0;
    }

    void pageSeries()
    {
        QFETCH(QByteArray, query);
        QFETCH(int, status);
        QFETCH(int, end);
        QFETCH(bool, more);
        QFETCH(int, points);
        const HttpResult result = httpGet(port(), "/series" + query);
        QCOMPARE(result.status, status);
        if (status != 200)
            return;
        const QJsonObject series = result.json();
        QCOMPARE(series.value("end").toInt(), end);
        QCOMPARE(series.value("more").toBool(), more);
        const QJsonArray sent = series.value("points").toArray();
        QCOMPARE(sent.size(), points);
        if (points > 0)
            QCOMPARE(sent[0].toArray()[1].toDouble(), 21.5);
    }
};

int main(int argc, char **argv)
{
#ifndef _WIN32
    // Discovery's port is the protocol's own, 32227, and every monitor of a
    // test run at the same time binds it too: as root the test has a
    // network, and so a port 32227, of its own. Before any thread exists.
    QTemporaryDir names;
    enterPrivateNetwork(names.path().toStdString());
#endif
    QCoreApplication app(argc, argv);
    StationServerTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_stationserver.moc"
