// The fault soak: thousands of reading cycles of the real window against a
// meter that misbehaves in every way its link can (no answer, a late first
// byte, lone CR or LF, two lines, wrong field counts, random bytes, a 64 KiB
// burst, an endless stream, the port vanishing mid-reply), mixed at random
// with good replies but from a seed. Nothing may crash, no cycle may hang,
// and the log must hold exactly the readings the meter sent in time: none
// lost, none invented. A good reply goes out at once; should the machine
// hold the simulated meter up past the port's silence limit, the monitor is
// right not to take it, and the soak counts it as late (rare, or it fails).
// Each cycle begins once the meter is done with the last reply, as the two
// seconds between real cycles would see to.
//
//     NOXEL_SOAK_CYCLES  how many cycles (10000 unless set)
//     NOXEL_SOAK_SEED    the meter's seed, to replay a failing soak

#include "meterfixture.h"
#include "meterport.h"
#include "skyscenario.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr long long kDefaultCycles = 10000;
constexpr long long kDefaultSeed = 20240305;

// A cycle waits at most for the port's bound on one reply; the open, the
// close, the log line and the chart fit many times into the 100 ms on top.
// This bound is no speed figure: a cycle beyond it has hung.
constexpr qint64 kCycleBoundMs = MeterPort::kMaxLineMs + 100;
// Far beyond any cycle: the soak is stuck and ends itself with a name for
// the reply that stuck it, rather than wait for the test runner's timeout.
constexpr auto kStuckAfter = std::chrono::seconds(60);

// The port's silence limit: a good reply the monitor did not take counts as
// late, not lost, only when its cycle waited at least this long for it (the
// simulated meter's thread was held up past it, as a loaded machine can
// do). The soak's good replies go out at once, as far from it as can be.
constexpr qint64 kSilenceLimitMs = 100;

// A meter that vanished comes back by itself after a while; the soak runs a
// few cycles against the missing port and then plugs it back in, so that
// the night's mix is not swamped by cycles without a meter.
constexpr int kCyclesWithoutMeter = 2;

long long setting(const char *name, long long fallback)
{
    bool ok = false;
    const long long value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

int openDescriptors()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
            .size());
}

// How a reading the meter sent must stand in the log: two decimals, and 0
// for a reading field that is not a number.
QByteArray loggedFormOf(const std::string &reading)
{
    bool isNumber = false;
    const double value = QByteArray::fromStdString(reading).toDouble(&isNumber);
    return isNumber ? QByteArray::number(value, 'f', 2) : QByteArrayLiteral("0.00");
}

QList<QByteArray> loggedReadings(const MeterFixture &m)
{
    QList<QByteArray> readings;
    for (const QByteArray &line : m.logLines())
        readings.append(line.split(',').value(1));
    return readings;
}

QList<QByteArray> sentReadings(MeterFixture &m)
{
    QList<QByteArray> readings;
    for (const std::string &reading : m.meter().sentReadings())
        readings.append(loggedFormOf(reading));
    return readings;
}

QString describe(const Reply &reply)
{
    const QByteArray bytes = QByteArray::fromStdString(reply.bytes());
    const char *tails[] = {"", ", then an endless stream", ", then the port vanishes"};
    return QLatin1String(reply.isGood() ? "good" : "bad") + QStringLiteral(" reply of ")
           + QString::number(bytes.size()) + QStringLiteral(" bytes \"")
           + QString::fromLatin1(bytes.left(48).toPercentEncoding(" ,.:-"))
           + QLatin1String(bytes.size() > 48 ? "...\"" : "\"") + QStringLiteral(", first byte after ")
           + QString::number(reply.delayMs()) + QStringLiteral(" ms, ")
           + QString::number(reply.pauses().size()) + QStringLiteral(" pauses")
           + QLatin1String(tails[static_cast<int>(reply.tail())]);
}

// Names the reply each cycle is about to get, by drawing from a scenario
// with the meter's own seed: one draw for every request the meter answers.
class ReplyNames
{
public:
    explicit ReplyNames(std::uint64_t seed) : scenario_(Scenario::Soak, seed) {}

    QString upcoming()
    {
        if (!upcoming_)
            upcoming_ = describe(scenario_.nextReply());
        return *upcoming_;
    }

    // The reply just used up, or that there was no request.
    QString take(bool requested)
    {
        if (!requested)
            return QStringLiteral("no request: the port was gone");
        const QString name = upcoming();
        upcoming_.reset();
        return name;
    }

private:
    SkyScenario scenario_;
    std::optional<QString> upcoming_;
};

// Ends the test program when one cycle runs far beyond any bound, saying
// which; a hang inside a cycle would otherwise leave no trace.
class Watchdog
{
public:
    Watchdog() : thread_([this] { watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        woken_.notify_all();
        thread_.join();
    }

    void cycleStarts(const QString &what)
    {
        std::lock_guard lock(mutex_);
        what_ = what.toStdString();
        ++cycle_;
        woken_.notify_all();
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!done_) {
            const long cycle = cycle_;
            if (!woken_.wait_for(lock, kStuckAfter, [&] { return done_ || cycle_ != cycle; }) && cycle > 0) {
                std::fprintf(stderr, "soak: cycle %ld is stuck; it got the %s\n", cycle, what_.c_str());
                std::abort();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable woken_;
    long cycle_ = 0;
    std::string what_;
    bool done_ = false;
    std::thread thread_;
};

// Whether `logged` is `sent` with some readings left out, in the same order.
bool isInOrderWithin(const QList<QByteArray> &logged, const QList<QByteArray> &sent)
{
    qsizetype next = 0;
    for (const QByteArray &reading : sent) {
        if (next < logged.size() && logged[next] == reading)
            ++next;
    }
    return next == logged.size();
}

// Which good reply the log lost or gained first, by its cycle.
QString firstDifference(const QList<QByteArray> &logged, const QList<QByteArray> &sent,
                        const QStringList &goodCycles)
{
    qsizetype i = 0;
    while (i < logged.size() && i < sent.size() && logged[i] == sent[i])
        ++i;
    return QStringLiteral(
               "%1 readings logged, %2 sent; the first to differ is good reply %3 (logged %4, sent %5): %6")
        .arg(logged.size())
        .arg(sent.size())
        .arg(i + 1)
        .arg(QString::fromLatin1(logged.value(i, "none")), QString::fromLatin1(sent.value(i, "none")),
             goodCycles.value(i, QStringLiteral("no such reply drawn")));
}

} // namespace

class SoakTest : public QObject
{
    Q_OBJECT

private slots:
    void everyReadingSentIsLoggedOnceAndNothingHangs()
    {
        const long long cycles = setting("NOXEL_SOAK_CYCLES", kDefaultCycles);
        const auto seed = static_cast<std::uint64_t>(setting("NOXEL_SOAK_SEED", kDefaultSeed));
        qInfo("soak: %lld cycles, seed %llu (NOXEL_SOAK_CYCLES, NOXEL_SOAK_SEED)", cycles,
              static_cast<unsigned long long>(seed));

        MeterFixture m;
        m.mainWindow().readingTimer()->stop(); // the soak runs the ticks itself, one after the other
        m.setChecked("cloudAlarmCheck");
        m.setChecked("clearAlarmCheck");
        m.mainWindow().show();
        QCoreApplication::processEvents();
        m.meter().setScenario(Scenario::Soak, seed);
        ReplyNames replies(seed);
        const int descriptorsAtStart = openDescriptors();

        Watchdog watchdog;
        qint64 longestMs = 0;
        QStringList goodCycles; // each good reply's cycle, to name a lost one
        int lateReplies = 0;
        int cyclesWithoutMeter = 0;
        QString previousReply = QStringLiteral("no reply: the first cycle");
        for (long long cycle = 1; cycle <= cycles; ++cycle) {
            // Back to back, but with the meter done with the last reply, as
            // the pause between real cycles would see to: bytes a meter is
            // still writing while the port closes and opens again can reach
            // the next exchange after the monitor's flush, and that exchange
            // would fail for the soak's haste alone.
            QVERIFY2(m.waitForTheMeter(),
                     qPrintable(QStringLiteral("cycle %1: the meter is still busy with the %2")
                                    .arg(cycle)
                                    .arg(previousReply)));
            const int requests = m.meter().requestCount();
            watchdog.cycleStarts(replies.upcoming());
            QElapsedTimer clock;
            clock.start();
            QVERIFY2(m.runCycle(), qPrintable(QStringLiteral("cycle %1 did not end").arg(cycle)));
            const qint64 tookMs = clock.elapsed();
            const QString reply = replies.take(m.meter().requestCount() > requests);

            // The reply before counts too: what a cycle reads may be the
            // tail of the last one.
            const QString where = QStringLiteral("cycle %1 of seed %2, %3 (the cycle before: %4)")
                                      .arg(cycle)
                                      .arg(seed)
                                      .arg(reply, previousReply);
            previousReply = reply;
            if (reply.startsWith(QLatin1String("good"))) {
                goodCycles.append(where + QStringLiteral(", the cycle took %1 ms").arg(tookMs));
                // Not taken: only a reply that came after the silence limit
                // may be missing from the log.
                if (m.station().cyclesWithoutReading() != 0) {
                    QVERIFY2(tookMs >= kSilenceLimitMs,
                             qPrintable(where + QStringLiteral(": not taken, after only %1 ms").arg(tookMs)));
                    ++lateReplies;
                }
            }
            QVERIFY2(tookMs <= kCycleBoundMs, qPrintable(where + QStringLiteral(": took %1 ms").arg(tookMs)));
            QVERIFY2(
                m.window->answerer.texts.isEmpty(),
                qPrintable(where
                           + QStringLiteral(": error box \"%1\"").arg(m.window->answerer.texts.value(0))));
            longestMs = std::max(longestMs, tookMs);

            QCoreApplication::processEvents(); // the chart repaints between ticks
            cyclesWithoutMeter = m.meter().isPluggedIn() ? 0 : cyclesWithoutMeter + 1;
            if (cyclesWithoutMeter >= kCyclesWithoutMeter)
                m.meter().plugIn();
        }
        m.meter().plugIn();

        const QList<QByteArray> logged = loggedReadings(m);
        qInfo("soak: %lld cycles, %d requests, %lld readings logged, %d good replies late, longest cycle "
              "%lld ms",
              cycles, m.meter().requestCount(), static_cast<long long>(logged.size()), lateReplies,
              static_cast<long long>(longestMs));
        const QList<QByteArray> sent = sentReadings(m);
        // In order, none invented, and none missing but the late ones.
        QVERIFY2(isInOrderWithin(logged, sent) && logged.size() + lateReplies == sent.size(),
                 qPrintable(firstDifference(logged, sent, goodCycles)));
        QVERIFY2(logged.size() >= cycles / 4, "the soak must carry a good share of good replies");
        QVERIFY2(lateReplies * 100 <= goodCycles.size(), "more than one good reply in a hundred came late");
        QCOMPARE(m.status().toLatin1(), m.logLines().constLast());
        QCOMPARE(openDescriptors(), descriptorsAtStart);
        QVERIFY(!m.window->cancelled);
    }
};

int main(int argc, char **argv)
{
    // A soak outlasts Qt Test's five minutes for one test function; the
    // soak's own watchdog catches a cycle that hangs.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "7200000");
    QApplication app(argc, argv);
    SoakTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soak.moc"
