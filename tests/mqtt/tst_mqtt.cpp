// The monitor publishing to a real mosquitto broker on loopback, as Home
// Assistant reads it: discovery, states, availability through the will, and
// a broker that goes away or never answers while the cycle keeps its pace.

#include "broker.h"
#include "readinglogformat.h"

#include <QDirIterator>

namespace {

const QString kConfigs =
    QStringLiteral("homeassistant/(sensor|binary_sensor)/noxel_zenitor[a-z0-9_]*/[a-z_]+/config");
const QString kState = QStringLiteral("noxel-zenitor/noxel_zenitor[a-z0-9_]*/state");
const QString kAvailability = QStringLiteral("noxel-zenitor/noxel_zenitor[a-z0-9_]*/availability");

QStringList mqttTo(const Broker &broker)
{
    return {QStringLiteral("--mqtt=") + broker.address()};
}

// The readings in the monitor's log, with two decimals as logged.
QStringList loggedReadings(const Station &station)
{
    QStringList readings;
    QDirIterator logs(station.folder(), {QStringLiteral("*.csv")}, QDir::Files);
    while (logs.hasNext()) {
        QFile log(logs.next());
        log.open(QIODevice::ReadOnly);
        for (const QByteArray &line : log.readAll().split('\n'))
            if (const auto reading = parseLogLine(line.toStdString()))
                readings.append(QString::number(reading->mpsas, 'f', 2));
    }
    return readings;
}

// The longest time between two readings of the monitor over `windowMs`.
qint64 longestGapBetweenReadings(const Station &station, int windowMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = station.state().value(QStringLiteral("lastReadingMs")).toInteger();
    qint64 longest = 0;
    while (clock.elapsed() < windowMs) {
        QTest::qWait(200);
        const qint64 now = station.state().value(QStringLiteral("lastReadingMs")).toInteger();
        if (now != last)
            longest = std::max(longest, now - last);
        last = now;
    }
    return std::max(longest, QDateTime::currentMSecsSinceEpoch() - last);
}

// Generous for a busy machine, far below what a blocked cycle would show.
constexpr qint64 kCycleBoundMs = 4500;

} // namespace

class MqttTest : public QObject
{
    Q_OBJECT

private slots:
    void discoveryStatesAndTheWill()
    {
        Broker broker;
        Station station(Scenario::Steady, mqttTo(broker));
        QVERIFY(station.isServing(1));
        Watcher watcher(broker.port());

        // Retained: a Home Assistant that subscribes later gets them all.
        const QStringList entities{"cloudy", "csf", "log_problem", "safe", "sky_quality"};
        const int configCount = static_cast<int>(entities.size());
        QVERIFY(watcher.waitFor(kConfigs, configCount, 10000));
        QMap<QString, QJsonObject> configs;
        for (const SeenMessage &m : watcher.messages(kConfigs)) {
            QVERIFY(m.retained);
            configs[m.topic.section(QLatin1Char('/'), 3, 3)] = m.json();
        }
        QCOMPARE(configs.keys(), entities);
        QCOMPARE(configs.value(QStringLiteral("csf")).value("suggested_display_precision").toInt(), 2);
        QCOMPARE(configs.value(QStringLiteral("log_problem")).value("device_class").toString(),
                 QStringLiteral("problem"));
        const QJsonObject sky = configs.value(QStringLiteral("sky_quality"));
        QCOMPARE(sky.value("unit_of_measurement").toString(), QString::fromUtf8("mag/arcsec²"));
        QCOMPARE(sky.value("state_class").toString(), QStringLiteral("measurement"));
        QVERIFY(!sky.contains("device_class"));
        QCOMPARE(configs.value(QStringLiteral("csf")).value("state_class").toString(),
                 QStringLiteral("measurement"));
        for (const QJsonObject &config : configs) {
            QVERIFY(QRegularExpression(kState).match(config.value("state_topic").toString()).hasMatch());
            QVERIFY(QRegularExpression(kAvailability)
                        .match(config.value("availability_topic").toString())
                        .hasMatch());
            QCOMPARE(config.value("device").toObject().value("identifiers"),
                     sky.value("device").toObject().value("identifiers"));
            QVERIFY(
                config.value("unique_id")
                    .toString()
                    .endsWith(config.value("value_template").toString().section('.', 1).section(' ', 0, 0)));
        }
        QVERIFY(watcher.waitFor(kAvailability, 1, 5000));
        QCOMPARE(watcher.messages(kAvailability).last().payload, QByteArray("online"));

        // A state on every reading, each one a reading of the log.
        QVERIFY(watcher.waitFor(kState, 4, 15000));
        const QStringList logged = loggedReadings(station);
        for (const SeenMessage &state : watcher.messages(kState)) {
            const QJsonObject json = state.json();
            const QString reading = QString::number(json.value("sky_quality").toDouble(), 'f', 2);
            QVERIFY2(logged.contains(reading),
                     qPrintable(reading + QLatin1Char(' ') + logged.join(QLatin1Char(' '))));
            QVERIFY(json.value("csf").isDouble());
            // As the window shows it: two decimals, and no more digits.
            const double csf = json.value("csf").toDouble();
            QCOMPARE(csf, QString::number(csf, 'f', 2).toDouble());
            QCOMPARE(json.value("log").toString(), QStringLiteral("writing"));
            QCOMPARE(json.value("log_problem").toString(), QStringLiteral("OFF"));
            QVERIFY(json.value("safe") == QStringLiteral("ON")
                    || json.value("safe") == QStringLiteral("OFF"));
            QCOMPARE(json.value("cloudy").toString(), QStringLiteral("OFF"));
        }

        // Home Assistant restarted: it says so, and gets the discovery again.
        const int before = static_cast<int>(watcher.messages(kConfigs).size());
        watcher.publish("homeassistant/status", "online");
        QVERIFY(watcher.waitFor(kConfigs, before + configCount, 5000));

        // Killed: the broker tells the will within the keep-alive.
        station.monitor().kill();
        QVERIFY(
            waitUntil([&] { return watcher.messages(kAvailability).last().payload == "offline"; }, 20000));
    }

    void brokerStoppedAndRestarted()
    {
        Broker broker;
        Station station(Scenario::Steady, mqttTo(broker));
        QVERIFY(station.isServing(1));
        {
            Watcher watcher(broker.port());
            QVERIFY(watcher.waitFor(kState, 1, 10000));
        }
        broker.stop();
        const qint64 gap = longestGapBetweenReadings(station, 10000);
        QVERIFY2(gap <= kCycleBoundMs, qPrintable(QString::number(gap)));
        QVERIFY(broker.start());
        Watcher watcher(broker.port());
        // Back again within the longest pause between attempts.
        QVERIFY(watcher.waitFor(kAvailability, 1, 40000));
        QCOMPARE(watcher.messages(kAvailability).last().payload, QByteArray("online"));
        QVERIFY(watcher.waitFor(kState, 2, 10000));
    }

    void badSettingsStopTheStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("not an address") << QStringList{"--mqtt=broker:99999"} << "bad --mqtt value";
        QTest::newRow("no password file")
            << QStringList{"--mqtt=127.0.0.1", "--mqtt-user=observer", "--mqtt-password-file=/nonexistent/pw"}
            << "cannot read the MQTT password";
        // A device would be read until memory runs out, a named pipe with
        // no writer would hold the start for ever.
        QTest::newRow("a device")
            << QStringList{"--mqtt=127.0.0.1", "--mqtt-user=observer", "--mqtt-password-file=/dev/zero"}
            << "cannot read the MQTT password from /dev/zero: it is a device, not a regular file";
    }

    void badSettingsStopTheStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        QProcess monitor;
        monitor.start(builtProgram(QStringLiteral("src/app/noxel-zenitor")), arguments);
        QVERIFY(monitor.waitForFinished(15000));
        QCOMPARE(monitor.exitCode(), 2);
        QVERIFY2(QString::fromLocal8Bit(monitor.readAllStandardError()).contains(said), qPrintable(said));
    }

    void brokerThatNeverAnswers()
    {
        // Accepts the connection and never says a word.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        Station station(Scenario::Steady, {QStringLiteral("--mqtt=127.0.0.1:%1").arg(silent.serverPort())});
        QVERIFY(station.isServing(1));
        QVERIFY(waitUntil([&] { return silent.hasPendingConnections(); }, 10000));
        // Beyond the keep-alive, so the link gives up and tries again meanwhile.
        const qint64 gap = longestGapBetweenReadings(station, 14000);
        QVERIFY2(gap <= kCycleBoundMs, qPrintable(QString::number(gap)));
    }
};

QTEST_GUILESS_MAIN(MqttTest)
#include "tst_mqtt.moc"
