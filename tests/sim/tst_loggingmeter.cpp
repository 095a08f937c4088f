// The simulated logging meter: its answers over the real port class on a
// pty and over TCP, its erase and busy flag, its drifting clock, its
// faults, and the executable's options.

#include "loggingmeter.h"
#include "loggingmeterserver.h"
#include "meterport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

// Gives the reply line, or an empty string when no whole line came, so silence and a line cut
// before its end look the same to the tests.
std::string ask(MeterPort &port, const std::string &request, int waitMs = 300)
{
    port.sendString(request);
    return port.recvString(waitMs);
}

// The records are numbered 0 to 4. The 1500 ms erase leaves time to see the busy flag: the three
// requests after its start in answers() wait at most 100 + 300 + 100 ms.
LoggingMeterSetup fiveRecords()
{
    LoggingMeterSetup setup;
    setup.records = 5;
    setup.eraseMs = 1500;
    return setup;
}

} // namespace

class LoggingMeterTest : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<bool>("overTcp");
        QTest::newRow("pty") << false;
        QTest::newRow("tcp") << true;
    }

    // One session on one meter, in an order that matters: records are read before the erase
    // removes them, and the sleep comes last because nothing answers after it.
    void answers()
    {
        QFETCH(bool, overTcp);
        QTemporaryDir dir;
        LoggingMeter meter(fiveRecords());
        LoggingMeterServer server(meter);
        QVERIFY(overTcp ? server.startOnTcp("127.0.0.1")
                        : server.startOnPty(dir.filePath("meter").toStdString()));
        MeterPort port;
        port.open(server.portName());
        port.configure(kMeterLineSettings);
        QVERIFY(port.isOpen());

        QCOMPARE(ask(port, "ix"), std::string("i,00000002,00000003,00000056,00000413"));
        QCOMPARE(ask(port, "L1x"), std::string("L1,0000000005"));
        QCOMPARE(ask(port, "LZx"), std::string("LZ,0001000000"));
        // Only the shape is checked. The place before the three digits is a space or a minus sign,
        // so a value without a minus is still padded to full width.
        const QRegularExpression record("^L4,\\d\\d-\\d\\d-\\d\\d [1-7] "
                                        "\\d\\d:\\d\\d:\\d\\d,\\d\\d\\.\\d\\d,[ -]\\d{3}\\.\\dC,\\d{3},1$");
        QVERIFY(record.match(QString::fromStdString(ask(port, "L40000000004x"))).hasMatch());
        // Index 5 is one past the last record. The meter answers with a fixed filler line instead
        // of staying silent; it lacks the final ",1", so the pattern above would not match it.
        QCOMPARE(ask(port, "L40000000005x"), std::string("L4,55-55-55 5 55:55:55,00.00,-873.4C,255"));
        QVERIFY(QRegularExpression("^Lc,\\d\\d-\\d\\d-\\d\\d [1-7] \\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromStdString(ask(port, "Lcx")))
                    .hasMatch());
        QCOMPARE(ask(port, "LPS0000000120x"),
                 std::string("LI,0000000120s,0000000005m,0000000120s,0000000005m,00000000.00m"));
        // Changes the last field only: the 120 s set by the request before must still be there.
        QCOMPARE(ask(port, "LT00000017.60x"),
                 std::string("LI,0000000120s,0000000005m,0000000120s,0000000005m,00000017.60m"));
        QCOMPARE(ask(port, "LM4x"), std::string("LM,4"));
        // Without a digit the request reads back what LM4 has just set.
        QCOMPARE(ask(port, "Lmx"), std::string("LM,4"));
        QCOMPARE(ask(port, "zzx"), std::string()); // unknown: no answer

        // An erase answers nothing, keeps the flash busy, then holds no record.
        QCOMPARE(ask(port, "L2x", 100), std::string());
        QCOMPARE(ask(port, "L6x"), std::string("L6,001"));
        QCOMPARE(ask(port, "L1x", 100), std::string()); // busy: only the status answers
        QElapsedTimer waited;
        waited.start();
        // An empty answer ends the loop too, as does the 5 s limit; the record count below then
        // decides whether the erase is really over.
        while (ask(port, "L6x") == "L6,001" && waited.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QCOMPARE(ask(port, "L1x"), std::string("L1,0000000000"));
        // Requests are counted by name, without the closing "x".
        QCOMPARE(meter.requestCount("L2"), 1);

        // Asleep it answers nothing at all.
        QCOMPARE(ask(port, "Lsx", 100), std::string());
        QCOMPARE(ask(port, "L1x", 100), std::string());
    }

    void faults()
    {
        QTemporaryDir dir;
        LoggingFaults faults;
        // Each fault is tied to the index of the record asked for: 1 is cut the first time only, 2
        // stays silent on each request, and 3 takes the port away for 300 ms.
        faults.cutAt = 1;
        faults.silentAt = 2;
        faults.pullAt = 3;
        faults.pulledMs = 300;
        LoggingMeter meter(fiveRecords(), faults);
        LoggingMeterServer server(meter);
        const std::string link = dir.filePath("meter").toStdString();
        QVERIFY(server.startOnPty(link));
        MeterPort port;
        port.open(link);
        QVERIFY(port.isOpen());
        QCOMPARE(ask(port, "L40000000001x"), std::string()); // half a line, no CR LF
        // An empty string alone would also fit a meter that said nothing, so the kind of fault is
        // checked as well.
        QCOMPARE(port.exchangeFault().kind, PortFaultKind::NotAReading);
        QCOMPARE(ask(port, "L40000000001x").substr(0, 3), std::string("L4,")); // whole the second time
        QCOMPARE(ask(port, "L40000000002x"), std::string());
        QCOMPARE(ask(port, "L40000000002x"), std::string()); // silent every time
        QCOMPARE(ask(port, "L40000000003x"), std::string()); // the cable goes
        port.close();
        QElapsedTimer waited;
        waited.start();
        std::string answer;
        // While the link is away the loop counts on ask() giving an empty string. Each round opens
        // the port by its link again, for up to 5 s against the 300 ms of the fault.
        while (answer.empty() && waited.elapsed() < 5000) {
            port.open(link);
            answer = ask(port, "L40000000003x");
            port.close();
            if (answer.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // If the meter never came back, the answer is still empty and the comparison fails here.
        QCOMPARE(answer.substr(0, 3), std::string("L4,")); // back, and record 3 answers now
    }

    void clockDriftsAtItsRate()
    {
        LoggingMeterSetup setup = fiveRecords();
        setup.clockOffsetSeconds = -40;
        // Over the 300 ms sleep this gives 0.03 s of drift, three times the 0.01 s tolerance
        // below.
        setup.driftPpm = 100000; // a tenth of each second, to be seen within one
        LoggingMeter meter(setup);
        QElapsedTimer elapsed;
        elapsed.start();
        const double first = meter.clockOffsetSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double second = meter.clockOffsetSeconds();
        // The timer starts before the first offset is taken and is read after the second, so it
        // runs slightly long; the tolerance allows for about 0.1 s of that.
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        QVERIFY2(first > -40.1 && first < -39.9, QByteArray::number(first));
        QVERIFY2(std::fabs((second - first) - 0.1 * seconds) < 0.01, QByteArray::number(second - first));
        // Every stored record carries its true instant on that clock: from
        // one record to the next the clock ran a tenth further ahead.
        const LoggingMeter::Truth older = meter.truthOf(3), newer = meter.truthOf(4);
        // Seconds by which the meter's stamp is ahead of true time. Subtracting two of these
        // cancels the constant -40 s and leaves the drift: records 60 s apart must have stamps 66
        // s apart.
        const auto aheadAt = [](const LoggingMeter::Truth &truth) {
            return static_cast<double>(truth.stamp) - static_cast<double>(truth.utcMs) / 1000.0;
        };
        const double between = static_cast<double>(newer.utcMs - older.utcMs) / 1000.0;
        QVERIFY2(std::fabs(aheadAt(newer) - aheadAt(older) - 0.1 * between) < 0.01,
                 QByteArray::number(aheadAt(newer) - aheadAt(older)));
    }

    void theExecutable_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("starts");
        // Port 0 lets the system choose a free port, so the test has to learn the endpoint from
        // the program's output.
        QTest::newRow("over TCP") << QStringList{"--logging=5,3", "--tcp=0", "--clock-offset=-2.5"} << true;
        QTest::newRow("a bad fault") << QStringList{"--logging=5", "--logging-fault=late:3"} << false;
        QTest::newRow("more than the flash holds") << QStringList{"--logging=5", "--capacity=4"} << false;
    }

    void theExecutable()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, starts);
        QProcess sim;
        sim.start(QStringLiteral(NOXEL_METER_SIM), arguments);
        if (!starts) {
            // A refusal must end the program by itself; one that started anyway would run into
            // this timeout.
            QVERIFY(sim.waitForFinished(10000));
            QCOMPARE(sim.exitCode(), 2);
            return;
        }
        QVERIFY(sim.waitForReadyRead(10000));
        // The first line printed is the endpoint, in a form MeterPort opens as it stands.
        const std::string endpoint = sim.readLine().trimmed().toStdString();
        MeterPort port;
        port.open(endpoint);
        QCOMPARE(ask(port, "L1x"), std::string("L1,0000000005"));
        port.close();
        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(LoggingMeterTest)
#include "tst_loggingmeter.moc"
