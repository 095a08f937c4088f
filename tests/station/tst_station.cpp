// The station on its own, as a program without widgets would run it: the
// exchange waited for on the station's thread and handed back to the
// owner's, what a cycle makes of the reply, and a station that goes away
// while the meter is still being asked.

#include "metersimulator.h"
#include "networkmetersimulator.h"
#include "runerror.h"
#include "silencenotice.h"
#include "skyhistory.h"
#include "skysnapshot.h"
#include "station.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(Reply)

namespace {

// Far beyond any exchange's bounds (two seconds at most), for a loaded
// machine or an emulator.
constexpr int kExchangeBoundMs = 30000;

// A station reading a simulated meter in a working folder of its own, the
// way the window's thread runs it.
class StationOnTheMeter
{
public:
    StationOnTheMeter() : previousFolder_(QDir::currentPath())
    {
        QDir::setCurrent(folder_.path());
        meter_.setDefault(Reply::silent());
        meter_.start();
        station = std::make_unique<Station>(StationServices{RegionalSettings{}, &board});
        station->createReadingLog();
    }
    ~StationOnTheMeter()
    {
        station.reset();
        QDir::setCurrent(previousFolder_);
    }

    MeterSimulator &meter() { return meter_; }
    std::string portName() const { return meter_.portPath(); }

    // The exchange on the station's thread, as it comes back to this one.
    std::optional<MeterExchange> exchange()
    {
        std::optional<MeterExchange> finished;
        station->beginExchange(portName(), [&finished](const MeterExchange &exchange) {
            QVERIFY(QThread::currentThread() == QCoreApplication::instance()->thread());
            finished = exchange;
        });
        if (!QTest::qWaitFor([&finished] { return finished.has_value(); }, kExchangeBoundMs))
            return std::nullopt;
        return finished;
    }

    // A whole cycle answered by `reply`.
    std::optional<StationCycle> cycle(const Reply &reply, const CycleSettings &settings = {"2", "19"})
    {
        meter_.waitUntilAnswered(kExchangeBoundMs);
        meter_.queue(reply);
        std::optional<MeterExchange> asked = exchange();
        if (!asked)
            return std::nullopt;
        return station->completeCycle(*asked, settings);
    }

    QList<QByteArray> logLines() const
    {
        QFile file(folder_.filePath(QString::fromStdString(station->logFileName())));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        lines.removeLast(); // after the final line end
        return lines;
    }

    SnapshotBoard board;
    std::unique_ptr<Station> station;

private:
    QString previousFolder_;
    QTemporaryDir folder_;
    MeterSimulator meter_;
};

} // namespace

class StationTest : public QObject
{
    Q_OBJECT

private slots:
    void aReadingGoesEverywhere()
    {
        StationOnTheMeter s;
        const std::optional<StationCycle> cycle = s.cycle(Reply::good("21.37"));
        QVERIFY(cycle && cycle->outcome);
        QVERIFY(!s.station->exchangeRunning());
        QCOMPARE(cycle->fields.size(), kReplyFieldCount);
        QCOMPARE(cycle->outcome->readingText, "21.37");
        QVERIFY(!cycle->logFailure);
        QCOMPARE(s.station->history().fillCount(), 1);
        QCOMPARE(s.station->history().newest(), 21.37);
        QCOMPARE(s.logLines().size(), 2);
        QCOMPARE(s.logLines().constLast(), QByteArray::fromStdString(cycle->outcome->logLine) + '\r');
        const auto sky = s.board.latest();
        QVERIFY(sky->hasReading);
        QCOMPARE(sky->readings, 1u);
        QCOMPARE(sky->statusLine, cycle->outcome->logLine);
        QCOMPARE(sky->portName, s.portName());
        QVERIFY(!s.station->silenceNotice());
    }

    void noReadingChangesNothingButTheSilence_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("no answer") << Reply::silent();
        QTest::newRow("five fields") << Reply::withFields(5, "19.00");
        QTest::newRow("seven fields") << Reply::withFields(7, "19.00");
    }

    void noReadingChangesNothingButTheSilence()
    {
        QFETCH(Reply, reply);
        StationOnTheMeter s;
        QVERIFY(s.cycle(Reply::good("20.00")));
        const std::uint64_t sequence = s.board.latest()->sequence;
        for (int cycle = 1; cycle <= kSilentCycles; ++cycle) {
            const std::optional<StationCycle> silent = s.cycle(reply);
            QVERIFY(silent);
            QVERIFY(!silent->outcome);
            QCOMPARE(s.station->silenceNotice().has_value(), cycle == kSilentCycles);
        }
        QCOMPARE(s.station->history().fillCount(), 1);
        QCOMPARE(s.logLines().size(), 2);
        const auto sky = s.board.latest();
        QCOMPARE(sky->sequence, sequence + std::uint64_t(kSilentCycles));
        QCOMPARE(sky->readings, 1u);
        QCOMPARE(sky->failedExchanges, std::uint64_t(kSilentCycles));
        QCOMPARE(sky->reading, 20.0);
        QCOMPARE(sky->portState, *s.station->silenceNotice());

        QVERIFY(s.cycle(Reply::good("19.00")));
        QCOMPARE(s.station->cyclesWithoutReading(), 0);
        QVERIFY(!s.station->silenceNotice());
        QVERIFY(s.board.latest()->portState.empty());
    }

    void aReadingBeyondRangeIsNoReading_data()
    {
        QTest::addColumn<QString>("reading");
        QTest::newRow("beyond a double") << "1e999";
        QTest::newRow("beyond the extended range too") << "9e999";
    }

    // Raised before anything is entered or logged, and counted as an
    // exchange that gave no reading, with its reason.
    void aReadingBeyondRangeIsNoReading()
    {
        QFETCH(QString, reading);
        StationOnTheMeter s;
        QVERIFY(s.cycle(Reply::good("20.00")));
        for (int cycle = 1; cycle <= kSilentCycles; ++cycle) {
            s.meter().waitUntilAnswered(kExchangeBoundMs);
            s.meter().queue(Reply::good(reading.toStdString()));
            const std::optional<MeterExchange> asked = s.exchange();
            QVERIFY(asked);
            QVERIFY_THROWS_EXCEPTION(RunError, s.station->completeCycle(*asked, {"2", "19"}));
        }
        QCOMPARE(s.station->history().fillCount(), 1);
        QCOMPARE(s.station->cyclesWithoutReading(), kSilentCycles);
        QCOMPARE(s.logLines().size(), 2);
        const auto sky = s.board.latest();
        QCOMPARE(sky->readings, 1u);
        QCOMPARE(sky->failedExchanges, std::uint64_t(kSilentCycles));
        QVERIFY(s.station->silenceNotice());
        QVERIFY2(sky->portState.find("its reading is beyond range (Floating point overflow)")
                     != std::string::npos,
                 sky->portState.c_str());
    }

    void aGarbledReadingIsNotTheSky_data()
    {
        QTest::addColumn<QString>("reading");
        QTest::addColumn<double>("taken"); // by the window, the log and the CSF
        QTest::newRow("not a number") << "2?.53" << 0.0;
        QTest::newRow("beyond the meter") << "9e99" << 9e99;
    }

    // One garbled reply in a steady sky: the window, the log and the CSF
    // take it as specified; the snapshot keeps the sky it had, marked, and
    // its CSF and safety never see it.
    void aGarbledReadingIsNotTheSky()
    {
        QFETCH(QString, reading);
        QFETCH(double, taken);
        StationOnTheMeter s;
        for (int i = 0; i < kHistoryLength; ++i)
            QVERIFY(s.cycle(Reply::good("21.10")));
        const auto before = s.board.latest();
        QVERIFY(!before->csfAboveCloudThreshold);

        const std::optional<StationCycle> garbled = s.cycle(Reply::good(reading.toStdString()));
        QVERIFY(garbled && garbled->outcome);
        QCOMPARE(garbled->outcome->reading, taken);
        QVERIFY(garbled->outcome->csf > 2);
        QCOMPARE(s.logLines().constLast(), QByteArray::fromStdString(garbled->outcome->logLine) + '\r');
        const auto marked = s.board.latest();
        QVERIFY(!marked->readingProblem.empty());
        QCOMPARE(marked->reading, 21.10);
        QCOMPARE(marked->csf, before->csf);
        QCOMPARE(marked->lastReadingSteadyMs, before->lastReadingSteadyMs);
        QCOMPARE(marked->readings, before->readings + 1);
        QVERIFY(!marked->csfAboveCloudThreshold);
        QVERIFY(marked->portState.empty());

        const std::optional<StationCycle> next = s.cycle(Reply::good("21.10"));
        QVERIFY(next && next->outcome);
        QVERIFY(next->outcome->csf > 2); // the window's history still holds it
        const auto sky = s.board.latest();
        QVERIFY(sky->readingProblem.empty());
        QCOMPARE(sky->reading, 21.10);
        QCOMPARE(sky->csf, 0.0);
        QCOMPARE(sky->historyCount, kHistoryLength);
        QVERIFY(!sky->csfAboveCloudThreshold && !sky->cloudy);
    }

    // The owner's thread is free while the meter is asked: its own events
    // run during the exchange, and the exchange's time is taken after it.
    void theOwnersThreadRunsDuringTheExchange()
    {
        StationOnTheMeter s;
        s.meter().queue(Reply::good("19.50").delayed(80));
        bool finished = false;
        bool ranDuring = false;
        QTimer::singleShot(0, [&] { ranDuring = !finished; });
        s.station->beginExchange(s.portName(), [&finished](const MeterExchange &) { finished = true; });
        QVERIFY(s.station->exchangeRunning());
        QVERIFY(QTest::qWaitFor([&finished] { return finished; }, kExchangeBoundMs));
        QVERIFY(ranDuring);
    }

    // A station that goes while a network meter keeps it waiting: it waits
    // out that exchange's bound, takes no reply, and leaves nothing behind
    // that could run later (ASan watches).
    void goingAwayMidExchange()
    {
        NetworkMeterSimulator bridge;
        QVERIFY(bridge.start());
        bridge.setDefault(Reply::silent());
        bool finished = false;
        {
            auto station = std::make_unique<Station>(StationServices{});
            station->beginExchange(bridge.endpoint(),
                                   [&finished](const MeterExchange &) { finished = true; });
            QVERIFY(bridge.waitForRequests(1, kExchangeBoundMs));
            station.reset();
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!finished);
    }
};

QTEST_GUILESS_MAIN(StationTest)
#include "tst_station.moc"
