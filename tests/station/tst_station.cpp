// The station on its own, as a program without widgets would run it: the
// exchange waited for on the station's thread and handed back to the
// owner's, what a cycle makes of the reply, and a station that goes away
// while the meter is still being asked.

#include "metersimulator.h"
#include "networkmetersimulator.h"
#include "runerror.h"
#include "silencenotice.h"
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

    // Raised before anything is counted, entered or logged.
    void aReadingBeyondRangeChangesNothing()
    {
        StationOnTheMeter s;
        QVERIFY(s.cycle(Reply::good("20.00")));
        s.meter().queue(Reply::good("9e999"));
        const std::optional<MeterExchange> asked = s.exchange();
        QVERIFY(asked);
        QVERIFY_THROWS_EXCEPTION(RunError, s.station->completeCycle(*asked, {"2", "19"}));
        QCOMPARE(s.station->history().fillCount(), 1);
        QCOMPARE(s.station->cyclesWithoutReading(), 0);
        QCOMPARE(s.logLines().size(), 2);
        QCOMPARE(s.board.latest()->readings, 1u);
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
