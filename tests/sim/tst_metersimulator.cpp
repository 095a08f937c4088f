// The simulated meter itself: the scenarios do what they are for, a soak
// records exactly the readings a client can take, and the executable
// answers on the port it prints.

#include "meterport.h"
#include "metersimulator.h"
#include "noxelversion.h"
#include "replyfields.h"
#include "skyhistory.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

Q_DECLARE_METATYPE(Scenario)

namespace {

std::string exchangeOnce(MeterPort &port, const std::string &portName, bool requestSplit = false,
                         const std::string &request = "rx")
{
    port.open(portName);
    port.configure(kMeterLineSettings);
    if (requestSplit) {
        port.sendString(request.substr(0, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        port.sendString(request.substr(1));
    } else {
        port.sendString(request);
    }
    std::string line = port.recvString(100);
    port.close();
    return line;
}

std::vector<double> readings(Scenario scenario, std::uint64_t seed, int count)
{
    SkyScenario sky(scenario, seed);
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(sky.nextReading());
    return values;
}

// The reading text of a line a client accepts, or nothing.
std::optional<std::string> acceptedReading(const std::string &line)
{
    const ReplyFields fields = splitReply(line);
    if (fields.size() != kReplyFieldCount)
        return std::nullopt;
    return fields[1];
}

} // namespace

class MeterSimulatorTest : public QObject
{
    Q_OBJECT

private slots:
    void sameSeedSameSky_data()
    {
        QTest::addColumn<Scenario>("scenario");
        QTest::newRow("steady") << Scenario::Steady;
        QTest::newRow("clouds") << Scenario::Clouds;
        QTest::newRow("dusk") << Scenario::Dusk;
        QTest::newRow("soak") << Scenario::Soak;
    }

    void sameSeedSameSky()
    {
        QFETCH(Scenario, scenario);
        SkyScenario first(scenario, 7), again(scenario, 7), other(scenario, 8);
        bool differs = false;
        for (int i = 0; i < 50; ++i) {
            const Reply reply = first.nextReply();
            QCOMPARE(again.nextReply().bytes(), reply.bytes());
            differs = differs || other.nextReply().bytes() != reply.bytes();
        }
        QVERIFY(differs);
    }

    void steadySkyStaysDark()
    {
        for (double reading : readings(Scenario::Steady, 3, 500))
            QVERIFY2(reading > 21.15 && reading < 21.25, QByteArray::number(reading));
    }

    // Passing clouds must be able to fire the cloud alarm: a full history
    // whose CSF is above 2 while the newest reading has fallen.
    void cloudsFireTheCloudAlarm()
    {
        ReadingHistory history;
        int alarms = 0;
        for (double reading : readings(Scenario::Clouds, 11, 200)) {
            const double previous = history.newest();
            history.enter(reading);
            if (history.isFull() && history.clearSkyFactor() > 2.0 && reading < previous)
                ++alarms;
        }
        QVERIFY2(alarms >= 3, QByteArray::number(alarms));
    }

    void twilightCrossesTheClearThreshold_data()
    {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<bool>("darkening");
        QTest::newRow("dusk") << Scenario::Dusk << true;
        QTest::newRow("dawn") << Scenario::Dawn << false;
    }

    void twilightCrossesTheClearThreshold()
    {
        QFETCH(Scenario, scenario);
        QFETCH(bool, darkening);
        const std::vector<double> sky = readings(scenario, 5, SkyScenario::kTwilightRequests + 20);
        const double clearThreshold = 19.0;
        QCOMPARE(sky.front() > clearThreshold, !darkening);
        QCOMPARE(sky.back() > clearThreshold, darkening);
        QVERIFY(std::abs(sky.front() - sky.back()) > 5.0);
    }

    void requestMayArriveSplit()
    {
        MeterSimulator sim;
        QVERIFY(sim.start());
        sim.queue(Reply::good("17.25"));
        MeterPort port;
        QCOMPARE(exchangeOnce(port, sim.portPath(), true), meterLine("17.25"));
        QCOMPARE(sim.requestCount(), 1);
    }

    // The unit's other requests are answered by their own lines and counted
    // apart from the readings; a reading's other fields are the meter's.
    void identityAndCalibration_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("line");
        QTest::newRow("identity") << "plain"
                                  << "ix" << QString::fromLatin1(kDefaultIdentity);
        QTest::newRow("calibration") << "plain"
                                     << "cx" << QString::fromLatin1(kDefaultCalibration);
        QTest::newRow("reading") << "plain"
                                 << "rx"
                                 << "r,17.25,0000003.31Hz,0000000001c,0000000.302s, 012.3C";
        QTest::newRow("older unit: no identity") << "silent"
                                                 << "ix" << QString();
        QTest::newRow("older unit: no calibration") << "silent"
                                                    << "cx" << QString();
        QTest::newRow("reading with the serial number")
            << "serial"
            << "rx"
            << "r,17.25,0000003.31Hz,0000000001c,0000000.302s, 012.3C,00000413";
    }

    void identityAndCalibration()
    {
        QFETCH(QString, unit);
        QFETCH(QString, request);
        QFETCH(QString, line);
        MeterSimulator sim;
        QVERIFY(sim.start());
        if (unit == "silent") {
            sim.setIdentity(std::nullopt);
            sim.setCalibration(std::nullopt);
        }
        sim.setSerialField(unit == "serial");
        sim.setDefault(Reply::good("17.25"));
        MeterPort port;
        QCOMPARE(QString::fromStdString(exchangeOnce(port, sim.portPath(), true, request.toStdString())),
                 line);
        const bool reading = request == "rx";
        QCOMPARE(sim.requestCount(), reading ? 1 : 0);
        QCOMPARE(sim.identityRequestCount(), request == "ix" ? 1 : 0);
        QCOMPARE(sim.calibrationRequestCount(), request == "cx" ? 1 : 0);
        if (reading && unit == "plain") {
            const MeterMeasurements measured = decodeMeasurements(splitReply(line.toStdString()), {});
            QCOMPARE(measured.frequencyHz, std::optional<double>(3.31));
            QCOMPARE(measured.counts, std::optional<std::int64_t>(1));
            QCOMPARE(measured.temperatureCelsius, std::optional<double>(12.3));
        }
    }

    void stopRemovesTheLink()
    {
        QTemporaryDir dir;
        const std::string link = dir.filePath(QStringLiteral("meter")).toStdString();
        MeterSimulator sim(link);
        QVERIFY(sim.start());
        QVERIFY(QFileInfo(QString::fromStdString(link)).isSymLink());
        sim.stop();
        QVERIFY(!QFileInfo::exists(QString::fromStdString(link))
                && !QFileInfo(QString::fromStdString(link)).isSymLink());
        QVERIFY(sim.ptyPath().empty());
    }

    // Every good reply the soak sent is one line a client took, with the same
    // reading, and nothing else was taken: what a log soak relies on.
    void soakRecordsExactlyTheReadingsTaken()
    {
        QTemporaryDir dir;
        MeterSimulator sim(dir.filePath(QStringLiteral("meter")).toStdString());
        sim.setScenario(Scenario::Soak, 2024);
        QVERIFY(sim.start());
        MeterPort port;
        std::vector<std::string> taken;
        QElapsedTimer clock;
        clock.start();
        while (sim.requestCount() < 80 && clock.elapsed() < 120000) {
            QVERIFY(sim.waitUntilAnswered(2000));
            const std::string reply = exchangeOnce(port, sim.portPath());
            if (const auto reading = acceptedReading(reply))
                taken.push_back(*reading);
            if (!sim.isPluggedIn())
                std::this_thread::sleep_for(std::chrono::milliseconds(20)); // it comes back by itself
        }
        QCOMPARE(sim.requestCount(), 80);
        QCOMPARE(taken, sim.sentReadings());
        QVERIFY(taken.size() >= 20);
    }

    // A client that stops reading a burst and opens the port again at once
    // can find the burst's last write in its next exchange: the write goes
    // on as the pty's buffer frees up and can land after the new flush. Once
    // the meter says the burst is over, nothing of it is left to arrive.
    void burstIsOverWhenAnswered()
    {
        MeterSimulator sim;
        QVERIFY(sim.start());
        MeterPort port;
        for (int round = 0; round < 100; ++round) {
            sim.queue(Reply::raw(std::string(64 * 1024, 'Z')));
            sim.queue(Reply::good("17.25"));
            QCOMPARE(exchangeOnce(port, sim.portPath()), std::string());
            QVERIFY(sim.waitUntilAnswered(2000));
            QCOMPARE(exchangeOnce(port, sim.portPath()), meterLine("17.25"));
        }
    }

    // The program as a user starts it: the path on stdout, good replies to
    // "rx" there, and the link gone after SIGTERM.
    void executableAnswersOnThePathItPrints()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("meter"));
        QProcess sim;
        sim.start(QStringLiteral(NOXEL_METER_SIM), {"--scenario=steady", "--seed=9", "--link=" + link});
        QVERIFY(sim.waitForStarted());
        QVERIFY(sim.waitForReadyRead(10000));
        QTRY_VERIFY(sim.canReadLine());
        QCOMPARE(QString::fromLocal8Bit(sim.readLine()).trimmed(), link);

        MeterPort port;
        const auto reading = acceptedReading(exchangeOnce(port, link.toStdString()));
        QVERIFY(reading.has_value());
        QVERIFY2(std::abs(QByteArray::fromStdString(*reading).toDouble() - 21.2) < 0.05, reading->c_str());

        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void executableRefusesBadArguments()
    {
        QProcess sim;
        sim.start(QStringLiteral(NOXEL_METER_SIM), {"--scenario=fog"});
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), 2);
    }

    // The program explains itself: every scenario and option in the help,
    // the project version, and nothing started.
    void executableExplainsItself_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("expected");
        const QStringList help = {QStringLiteral("usage: noxel-meter-sim"),
                                  QStringLiteral("steady"),
                                  QStringLiteral("clouds"),
                                  QStringLiteral("dusk"),
                                  QStringLiteral("dawn"),
                                  QStringLiteral("soak"),
                                  QStringLiteral("--seed=N"),
                                  QStringLiteral("--link=PATH"),
                                  QStringLiteral("--reply-delay-ms=N"),
                                  QStringLiteral("--version")};
        const QStringList version = {QStringLiteral("noxel-meter-sim " NOXEL_VERSION "\n")};
        QTest::newRow("--help") << QStringLiteral("--help") << help;
        QTest::newRow("-h") << QStringLiteral("-h") << help;
        QTest::newRow("--version") << QStringLiteral("--version") << version;
        QTest::newRow("-v") << QStringLiteral("-v") << version;
    }

    void executableExplainsItself()
    {
        QFETCH(QString, argument);
        QFETCH(QStringList, expected);
        QProcess sim;
        sim.start(QStringLiteral(NOXEL_METER_SIM), {argument});
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        const QString out = QString::fromUtf8(sim.readAllStandardOutput());
        for (const QString &text : expected)
            QVERIFY2(out.contains(text), qPrintable(out));
        QVERIFY(sim.readAllStandardError().isEmpty());
    }
};

QTEST_GUILESS_MAIN(MeterSimulatorTest)
#include "tst_metersimulator.moc"
