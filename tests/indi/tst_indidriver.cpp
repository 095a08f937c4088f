// noxel-zenitor-indi as KStars/Ekos meets it: run the way indiserver runs
// it, against the real monitor and the simulated meter.

#include "weatherclient.h"

#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

namespace {

QString addressOf(const Station &station)
{
    return QStringLiteral("127.0.0.1:%1").arg(station.port());
}

bool isStale(const SeenProperty &reading)
{
    return reading.state == IPS_ALERT
           && reading.elements.value(QStringLiteral("STATE")).startsWith(QStringLiteral("stale"));
}

// Waits (bounded) for the monitor's next reading; its value, or NaN.
template <typename AnyStation> double nextReading(const AnyStation &station, qint64 timeoutMs = 10000)
{
    const int before = station.state().value(QStringLiteral("readings")).toInt();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QJsonObject state = station.state();
        if (state.value(QStringLiteral("readings")).toInt() > before)
            return state.value(QStringLiteral("reading")).toDouble();
        QTest::qWait(20);
    }
    return std::nan("");
}

// Clients that open the event stream and never read it.
std::vector<std::unique_ptr<LoopbackSocket>> openStreamsNeverRead(const Station &station, int count)
{
    std::vector<std::unique_ptr<LoopbackSocket>> streams;
    for (int i = 0; i < count; ++i) {
        streams.push_back(std::make_unique<LoopbackSocket>(station.port()));
        streams.back()->send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    return streams;
}

// Whether a client that reads the stream, as the page does, gets an event.
bool pageGetsAnEvent(const Station &station)
{
    LoopbackSocket page(station.port());
    page.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray seen;
    for (int round = 0; round < 60 && !seen.contains("data: {"); ++round)
        seen += page.receiveAll(500);
    return seen.startsWith("HTTP/1.1 200") && seen.contains("data: {");
}
// The real monitor serving, reading noxel-meter-sim on the network: the
// simulated bridge is a process of its own, as a meter on the LAN is.
class NetworkStation
{
public:
    NetworkStation()
    {
        meter_.start(builtProgram(QStringLiteral("sim/noxel-meter-sim")),
                     {QStringLiteral("--tcp=127.0.0.1:0"), QStringLiteral("--scenario=steady")});
        if (meter_.waitForReadyRead(15000))
            endpoint_ = QString::fromLatin1(meter_.readLine().trimmed());
        monitor_.setWorkingDirectory(folder_.path());
        monitor_.start(builtProgram(QStringLiteral("src/app/noxel-zenitor")),
                       {"-c=" + endpoint_, QStringLiteral("--serve=0")});
        if (monitor_.waitForReadyRead(15000)) {
            const QString line = QString::fromLocal8Bit(monitor_.readLine());
            port_ = QRegularExpression(QStringLiteral(":(\\d+)/$")).match(line.trimmed()).captured(1).toInt();
        }
    }
    ~NetworkStation()
    {
        for (QProcess *process : {&monitor_, &meter_}) {
            process->terminate();
            if (!process->waitForFinished(10000))
                process->kill();
            process->waitForFinished();
        }
    }
    QString endpoint() const { return endpoint_; }
    int port() const { return port_; }
    QJsonObject state() const { return httpGet(port_, "/state").json(); }
    QProcess &meter() { return meter_; }

private:
    QTemporaryDir folder_;
    QProcess meter_;
    QProcess monitor_;
    QString endpoint_;
    int port_ = 0;
};

} // namespace

class IndiDriverTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    QString config() const { return folder.filePath(QStringLiteral("indi-config.xml")); }
    static WeatherClient &client(BridgedDriver &driver) { return driver.client; }

private slots:
    void steadySkyThenSilentMeter()
    {
        Station station(Scenario::Steady);
        QVERIFY(station.isServing(1));
        BridgedDriver driver(config());
        QVERIFY2(driver.isConnected(), "the client did not reach the driver through socat");
        driver.setAddress(addressOf(station));
        QVERIFY(driver.connectDevice());
        WeatherClient &client = driver.client;

        // Unsafe while the history fills, then Ok: the safety monitor's rule.
        QVERIFY(client.waitForState("WEATHER_STATUS", IPS_OK, 60000));
        QCOMPARE(client.property("WEATHER_STATUS").elements.value(QStringLiteral("WEATHER_SAFE")),
                 QStringLiteral("Ok"));
        QCOMPARE(client.property("WEATHER_PARAMETERS").number("WEATHER_SAFE"), 1.0);
        QCOMPARE(client.property("MONITOR_READING").elements.value(QStringLiteral("STATE")),
                 QStringLiteral("current"));
        // The weather interface's own update period and refresh are there.
        for (const char *standard : {"WEATHER_UPDATE", "WEATHER_REFRESH", "SKY_QUALITY", "CONNECTION"})
            QVERIFY2(client.property(standard).updates > 0, standard);

        // Each reading arrives within one cycle, in both properties.
        for (int round = 0; round < 3; ++round) {
            const double reading = nextReading(station);
            QVERIFY(!std::isnan(reading));
            const auto shows = [reading](const char *element) {
                return [reading, element](const SeenProperty &p) {
                    return std::abs(p.number(element) - reading) < 0.005;
                };
            };
            QVERIFY2(client.waitFor("SKY_QUALITY", shows("SKY_BRIGHTNESS"), 2000),
                     qPrintable(QString::number(reading)));
            QVERIFY(client.waitFor("WEATHER_PARAMETERS", shows("WEATHER_SKY_QUALITY"), 2000));
            QCOMPARE(client.property("SKY_QUALITY").state, IPS_OK);
        }
        const double csf = station.state().value(QStringLiteral("csf")).toDouble();
        QVERIFY(client.waitFor(
            "WEATHER_PARAMETERS",
            [csf](const SeenProperty &p) { return std::abs(p.number("WEATHER_CSF") - csf) < 0.005; }, 2500));

        // A silent meter: Alert within the rule's 6 s, the values stale.
        station.meter().stop();
        QVERIFY(client.waitForState("WEATHER_STATUS", IPS_ALERT, 10000));
        QVERIFY(client.waitFor("MONITOR_READING", isStale, 2000));
        QCOMPARE(client.property("SKY_QUALITY").state, IPS_ALERT);
        QCOMPARE(client.property("WEATHER_PARAMETERS").state, IPS_ALERT);
        QCOMPARE(client.property("WEATHER_PARAMETERS").number("WEATHER_SAFE"), 0.0);
    }

    void cloudsAlert()
    {
        Station station(Scenario::Clouds);
        QVERIFY(station.isServing(1));
        BridgedDriver driver(config());
        driver.setAddress(addressOf(station));
        QVERIFY(driver.connectDevice());
        QVERIFY(driver.client.waitForState("WEATHER_STATUS", IPS_OK, 60000));
        QVERIFY(driver.client.waitForState("WEATHER_STATUS", IPS_ALERT, 120000));
        // Cloudy, not stale: the values go on being current.
        QCOMPARE(driver.client.property("SKY_QUALITY").state, IPS_OK);
        QVERIFY(driver.client.property("WEATHER_PARAMETERS").number("WEATHER_CSF") > 2.0);
    }

    // Unsafe all along (every CSF is above a threshold of -1): the client is
    // told of the danger when the state changes, not with every reading. The
    // log's state is there too.
    void lastingDangerIsToldOnce()
    {
        Station station(Scenario::Steady, {QStringLiteral("-t=-1")});
        QVERIFY(station.isServing(1));
        BridgedDriver driver(config());
        driver.setAddress(addressOf(station));
        QVERIFY(driver.connectDevice());
        WeatherClient &client = driver.client;
        QVERIFY(client.waitForState("WEATHER_STATUS", IPS_ALERT, 10000));
        QVERIFY(client.waitFor(
            "MONITOR_READING", [](const SeenProperty &p) { return p.elements.value("LOG") == "writing"; },
            5000));
        const int readings = station.state().value(QStringLiteral("readings")).toInt();
        QVERIFY(station.waitForReadings(readings + 6, 20000));
        QVERIFY2(client.messagesWith(QStringLiteral("danger zone")) <= 2,
                 qPrintable(QString::number(client.messagesWith(QStringLiteral("danger zone")))));
        QCOMPARE(client.property("WEATHER_STATUS").state, IPS_ALERT);
    }

    // Clients that hold every stream and read nothing lose their streams
    // when others ask: the driver follows the sky, and the page gets its
    // stream, while more such clients come and go.
    void streamsHeldByClientsThatNeverRead()
    {
        Station station(Scenario::Steady);
        QVERIFY(station.isServing(1));
        auto idle = openStreamsNeverRead(station, 8);
        QTest::qWait(1000);
        BridgedDriver driver(config());
        driver.setAddress(addressOf(station));
        QVERIFY(driver.connectDevice());
        WeatherClient &client = driver.client;
        QVERIFY(client.waitFor(
            "MONITOR_READING", [](const SeenProperty &p) { return p.state == IPS_OK; }, 30000));
        QVERIFY(client.waitForState("WEATHER_STATUS", IPS_OK, 60000));

        auto more = openStreamsNeverRead(station, 8);
        QTest::qWait(1000);
        QVERIFY(pageGetsAnEvent(station));
        idle = openStreamsNeverRead(station, 8);
        more.clear(); // these go away without a word
        QTest::qWait(12000);
        QVERIFY(pageGetsAnEvent(station));
        // Through it all the driver's stream stayed: its readings are current.
        QCOMPARE(client.property("MONITOR_READING").state, IPS_OK);
        QCOMPARE(client.property("WEATHER_STATUS").state, IPS_OK);
    }

    // A network meter: the monitor reads it over TCP, serves what it reads,
    // and the driver follows; when the bridge goes, /state says why in the
    // network's words.
    void networkMeterServedAndFollowed()
    {
        NetworkStation station;
        QVERIFY2(station.endpoint().startsWith(QStringLiteral("127.0.0.1:")), qPrintable(station.endpoint()));
        QVERIFY(station.port() > 0);
        BridgedDriver driver(config());
        QVERIFY2(driver.isConnected(), "the client did not reach the driver through socat");
        driver.setAddress(QStringLiteral("127.0.0.1:%1").arg(station.port()));
        QVERIFY(driver.connectDevice());
        // The state names the port from the first cycle on, which a slow
        // machine reaches late.
        QVERIFY(!std::isnan(nextReading(station, 60000)));
        QCOMPARE(station.state().value(QStringLiteral("port")).toString(), station.endpoint());
        for (int round = 0; round < 2; ++round) {
            const double reading = nextReading(station);
            QVERIFY(!std::isnan(reading));
            QVERIFY2(client(driver).waitFor(
                         "SKY_QUALITY",
                         [reading](const SeenProperty &p) {
                             return std::abs(p.number("SKY_BRIGHTNESS") - reading) < 0.005;
                         },
                         2000),
                     qPrintable(QString::number(reading)));
        }

        station.meter().terminate();
        QVERIFY(station.meter().waitForFinished(10000));
        QElapsedTimer clock;
        clock.start();
        QString portState;
        while (clock.elapsed() < 15000 && portState.isEmpty()) {
            QTest::qWait(200);
            portState = station.state().value(QStringLiteral("portState")).toString();
        }
        QVERIFY2(
            portState.startsWith("No reply from " + station.endpoint() + " since ")
                && portState.endsWith(QStringLiteral(": connection refused (another program may be "
                                                     "connected to the meter, or the port number is wrong)")),
            qPrintable(portState));
        QVERIFY(client(driver).waitForState("WEATHER_STATUS", IPS_ALERT, 10000));
    }

    void monitorStoppedThenAnotherAddress()
    {
        auto first = std::make_unique<Station>(Scenario::Steady);
        Station second(Scenario::Steady);
        QVERIFY(first->isServing(1) && second.isServing(1));
        {
            BridgedDriver driver(config());
            driver.setAddress(addressOf(*first));
            QVERIFY(driver.connectDevice());
            WeatherClient &client = driver.client;
            QVERIFY(client.waitFor(
                "MONITOR_READING", [](const SeenProperty &p) { return p.state == IPS_OK; }, 10000));

            first.reset();
            QVERIFY(client.waitFor("MONITOR_READING", isStale, 5000));
            QVERIFY(client.waitForState("WEATHER_STATUS", IPS_ALERT, 2000));
            QVERIFY2(client.property("MONITOR_READING")
                         .elements.value(QStringLiteral("STATE"))
                         .contains(QStringLiteral("monitor")),
                     qPrintable(client.property("MONITOR_READING").elements.value(QStringLiteral("STATE"))));

            driver.setAddress(QStringLiteral("no port"));
            QVERIFY(client.waitForState("MONITOR_ADDRESS", IPS_ALERT, 5000));
            driver.setAddress(addressOf(second));
            QVERIFY(client.waitForState("MONITOR_ADDRESS", IPS_OK, 5000));
            QVERIFY(client.waitFor(
                "MONITOR_READING", [](const SeenProperty &p) { return p.state == IPS_OK; }, 10000));
            QVERIFY(client.waitForState("WEATHER_STATUS", IPS_OK, 60000));
        }
        // The address is kept in the driver's configuration.
        BridgedDriver restarted(config());
        QVERIFY(restarted.client.waitFor(
            "MONITOR_ADDRESS",
            [&second](const SeenProperty &p) {
                return p.elements.value(QStringLiteral("ADDRESS")) == addressOf(second);
            },
            10000));
    }
};

QTEST_GUILESS_MAIN(IndiDriverTest)
#include "tst_indidriver.moc"
