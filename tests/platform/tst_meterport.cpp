// The meter port over our own serial device, against the simulated meter on a
// pseudo-terminal: what one exchange returns, how it fails, and that nothing
// of one exchange reaches the next. On Windows, under Wine, the exchanges go
// through a COM port onto the scripted meter's pty (withscriptedmeter.sh);
// what needs a pty of this process, or POSIX's own terminals, devices and
// lock files, is POSIX's alone.

#include "meterport.h"
#include "reply.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <optional>
#include <utility>

#ifndef Q_OS_WIN
#include "metersimulator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(Reply)

namespace {

const std::string kLine = "a,21.37,b,c,d,e";
const std::string kNextLine = "next,19.50,b,c,d,e";

// Longer than any exchange can take, even the endless stream (one second),
// on a loaded machine: only a hang exceeds it.
constexpr qint64 kHangMs = MeterPort::kMaxLineMs + 4000;
// An exchange that must not wait at all still gets plenty.
constexpr qint64 kAtOnceMs = 1500;
// A port whose far end has gone fails at once, not when the line's time
// bound runs out (as a loop that ignores the error would).
constexpr qint64 kFailFastMs = MeterPort::kMaxLineMs / 2;

struct Exchange
{
    std::string line;
    qint64 elapsedMs;
};

Exchange exchangeOnce(MeterPort &port, const std::string &portName)
{
    QElapsedTimer clock;
    clock.start();
    port.open(portName);
    port.configure(kMeterLineSettings);
    port.sendString("rx");
    std::string line = port.recvString(100);
    port.close();
    return {line, clock.elapsed()};
}

std::string everyByteButCrLf()
{
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes += static_cast<char>(value); // ascending: 13 is followed by 14, never by 10
    return bytes;
}

// A case that hangs on delays and pauses near the silence limit needs both
// threads scheduled within tens of milliseconds; a loaded machine can miss
// that once, a wrong limit misses it every time.
constexpr int kTimedAttempts = 3;

bool isTimed(const Reply &reply)
{
    return reply.delayMs() > 0 || !reply.pauses().empty();
}

Reply withGaps(Reply reply, int gaps, int ms)
{
    for (int gap = 1; gap <= gaps; ++gap)
        reply = reply.pausedAfter(static_cast<std::size_t>(2 * gap), ms);
    return reply;
}

#ifndef Q_OS_WIN

// Names of ports that cannot be opened; "dangling" becomes a link to no
// device.
constexpr std::pair<const char *, const char *> kUnopenablePorts[] = {
    {"empty name", ""},
    {"no such device", "/dev/ttyNOXEL-none"},
    {"bare name of no device", "ttyNOXEL-none"},
    {"link to nothing", "dangling"},
};

// A meter behind a link in a folder of its own.
struct Meter
{
    Meter() : sim(dir.filePath(QStringLiteral("meter")).toStdString()) {}
    bool start()
    {
        sim.setDefault(Reply::silent());
        return sim.start();
    }
    std::string link() const { return sim.portPath(); }

    QTemporaryDir dir;
    MeterSimulator sim;
};

// A process id that no process has: a child that has been reaped.
pid_t goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A UUCP lock file as other serial programs write it: the owner's process id
// in ten columns and a line end. Removed again when it goes out of scope.
struct ForeignLock
{
    ForeignLock(const std::string &deviceName, pid_t owner)
        : file(QStringLiteral("/run/lock/LCK..") + QString::fromStdString(deviceName))
    {
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            written = file.write(QByteArray::number(owner).rightJustified(10, ' ') + '\n') == 11;
        file.close();
    }
    ~ForeignLock() { file.remove(); }

    QFile file;
    bool written = false;
};

std::string baseName(const std::string &path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// Where oneExchange's rows meet a meter: a simulated meter on a pty of its
// own for each row, scripted with the row's reply.
class RowMeter
{
public:
    // Every row can run here.
    QString whyNot(const char * /*row*/) const { return {}; }

    // One exchange answered by `reply`, then one answered by a plain line
    // once the meter is done with the first; empty when both gave what they
    // should.
    QString problemWithExchangePair(const Reply &reply, const QByteArray &line, const char * /*row*/)
    {
        Meter meter;
        if (!meter.start())
            return QStringLiteral("the simulated meter did not start");
        meter.sim.queue(reply);
        meter.sim.queue(Reply::line(kNextLine));
        MeterPort port;

        const Exchange first = exchangeOnce(port, meter.link());
        if (QByteArray::fromStdString(first.line) != line)
            return QStringLiteral("first exchange gave \"%1\"")
                .arg(QString::fromStdString(first.line).left(80));
        if (first.elapsedMs >= kHangMs)
            return QStringLiteral("first exchange took %1 ms").arg(first.elapsedMs);
        meter.sim.waitUntilAnswered(static_cast<int>(kHangMs));

        const Exchange next = exchangeOnce(port, meter.link());
        if (next.line != kNextLine)
            return QStringLiteral("next exchange gave \"%1\"")
                .arg(QString::fromStdString(next.line).left(80));
        if (meter.sim.requestCount() != 2)
            return QStringLiteral("the meter saw %1 requests").arg(meter.sim.requestCount());
        return {};
    }
};

#else

constexpr std::pair<const char *, const char *> kUnopenablePorts[] = {
    {"empty name", ""},
    {"a COM port that is not there", "COM9"},
    {"port 0, in lower case", "com0"},
    {"a device that is no port", "NUL"},
    {"a path to nothing", "C:\\no\\such\\port"},
};

constexpr char kNeedsAPty[] = "needs the simulated meter on a pty of this process, which only POSIX has";

// The rows whose reply the scripted meter knows, by its name for it.
constexpr std::pair<const char *, const char *> kScriptedRows[] = {
    {"a usable line", "good"}, {"a line of the longest length", "longest"}, {"no answer", "silent"},
    {"lone CR", "lone-cr"},    {"a line one byte too long", "too-long"},
};

// Where oneExchange's rows meet a meter: the COM port that
// withscriptedmeter.sh maps onto the scripted meter's pty. That meter
// answers the replies its registration names, in order: for each row it
// knows, the row's reply and then "next". The same names reach this process
// in NOXEL_SCRIPTED_REPLIES, so a registration out of step with the rows
// says so instead of failing somewhere later.
class RowMeter
{
public:
    RowMeter()
        : portName_(qgetenv("NOXEL_WINE_COM_PORT").toStdString()),
          script_(qgetenv("NOXEL_SCRIPTED_REPLIES").simplified().split(' '))
    {}

    QString whyNot(const char *row) const
    {
        if (portName_.empty())
            return QStringLiteral("no COM port onto the scripted meter (withscriptedmeter.sh names one in "
                                  "NOXEL_WINE_COM_PORT)");
        if (scriptedName(row).isEmpty())
            return QStringLiteral("the scripted meter behind the COM port has no such reply; the simulator "
                                  "in this process needs a pty (POSIX)");
        return {};
    }

    // The row's reply, then the next line, each in one exchange; empty when
    // both gave what they should. Both are made whatever comes of them, so
    // the meter's script and the rows stay in step after a failure.
    QString problemWithExchangePair(const Reply & /*reply*/, const QByteArray &line, const char *row)
    {
        const QByteArray scripted = scriptedName(row);
        const qsizetype at = used_;
        used_ += 2;
        MeterPort port;
        const Exchange first = exchangeOnce(port, portName_);
        const bool firstOpen = port.isOpen();
        const Exchange next = exchangeOnce(port, portName_);
        if (script_.value(at) != scripted || script_.value(at + 1) != "next")
            return QStringLiteral("the scripted meter's replies %1 and %2 are not \"%3 next\": the "
                                  "registration and the rows are out of step")
                .arg(QString::fromLatin1(script_.value(at)), QString::fromLatin1(script_.value(at + 1)),
                     QString::fromLatin1(scripted));
        if (QByteArray::fromStdString(first.line) != line)
            return QStringLiteral("first exchange gave \"%1\"")
                .arg(QString::fromStdString(first.line).left(80));
        if (first.elapsedMs >= kHangMs)
            return QStringLiteral("first exchange took %1 ms").arg(first.elapsedMs);
        if (firstOpen)
            return QStringLiteral("the port is still open after the first exchange");
        if (next.line != kNextLine)
            return QStringLiteral("next exchange gave \"%1\"")
                .arg(QString::fromStdString(next.line).left(80));
        if (next.elapsedMs >= kHangMs)
            return QStringLiteral("next exchange took %1 ms").arg(next.elapsedMs);
        return {};
    }

private:
    static QByteArray scriptedName(const char *row)
    {
        for (const auto &[tag, name] : kScriptedRows) {
            if (qstrcmp(tag, row) == 0)
                return name;
        }
        return {};
    }

    std::string portName_;
    QByteArrayList script_;
    qsizetype used_ = 0;
};

#endif

} // namespace

class MeterPortTest : public QObject
{
    Q_OBJECT

private:
    RowMeter rowMeter_;

private slots:
    void oneExchange_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("line");

        const QByteArray line = QByteArray::fromStdString(kLine);
        QTest::newRow("a usable line") << Reply::line(kLine) << line;
        QTest::newRow("the simulated meter's line")
            << Reply::good("21.37") << QByteArray::fromStdString(meterLine("21.37"));
        QTest::newRow("a 60 ms pause inside") << Reply::line(kLine).pausedAfter(5, 60) << line;
        QTest::newRow("five 60 ms pauses, longer in all than the limit")
            << withGaps(Reply::line(kLine), 5, 60) << line;
        QTest::newRow("CR and LF in separate chunks")
            << Reply::line(kLine).pausedAfter(kLine.size() + 1, 30) << line;
        QTest::newRow("any byte values")
            << Reply::line(everyByteButCrLf()) << QByteArray::fromStdString(everyByteButCrLf());
        QTest::newRow("two lines in one burst")
            << Reply::line(kLine).then(Reply::line("second,1,2,3,4,5")) << line;
        QTest::newRow("bytes after the line end") << Reply::line(kLine).then(Reply::raw("tail")) << line;
        QTest::newRow("a line of the longest length")
            << Reply::line(std::string(MeterPort::kMaxLineBytes, 'x'))
            << QByteArray(MeterPort::kMaxLineBytes, 'x');

        QTest::newRow("no answer") << Reply::silent() << QByteArray();
        QTest::newRow("first byte after 150 ms") << Reply::line(kLine).delayed(150) << QByteArray();
        QTest::newRow("a pause of 150 ms inside") << Reply::line(kLine).pausedAfter(5, 150) << QByteArray();
        QTest::newRow("stops before its line end") << Reply::raw("a,21.37,b") << QByteArray();
        QTest::newRow("lone CR") << Reply::line(kLine).endedBy("\r") << QByteArray();
        QTest::newRow("lone LF") << Reply::line(kLine).endedBy("\n") << QByteArray();
        QTest::newRow("LF CR") << Reply::line(kLine).endedBy("\n\r") << QByteArray();
        QTest::newRow("a line one byte too long")
            << Reply::line(std::string(MeterPort::kMaxLineBytes + 1, 'x')) << QByteArray();
        QTest::newRow("more than 4096 bytes without CR LF")
            << Reply::raw(std::string(5000, 'x')) << QByteArray();
        QTest::newRow("endless stream") << Reply::raw("a,21.").then(Reply::endless()) << QByteArray();

        // Bytes that reach the port after the exchange has closed it, as a
        // buffering adapter delivers them at the next open.
        QTest::newRow("a late answer") << Reply::line(kLine).delayed(150).outlivingClose() << QByteArray();
        QTest::newRow("a second line after the first")
            << Reply::line(kLine).then(Reply::line("stale,1,2,3,4,5").delayed(50)).outlivingClose() << line;
        QTest::newRow("the rest of a line after the pause")
            << Reply::line(kLine).pausedAfter(6, 150).outlivingClose() << QByteArray();
    }

    // Every exchange ends in bounded time, and the next one gets exactly its
    // own reply: nothing that was pending or still coming leaks into it.
    void oneExchange()
    {
        QFETCH(Reply, reply);
        QFETCH(QByteArray, line);
        const QString whyNot = rowMeter_.whyNot(QTest::currentDataTag());
        if (!whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));
        const int attempts = isTimed(reply) ? kTimedAttempts : 1;
        QString problem;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            problem = rowMeter_.problemWithExchangePair(reply, line, QTest::currentDataTag());
            if (problem.isEmpty())
                break;
        }
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void failedOpen_data()
    {
        QTest::addColumn<QString>("portName");
        for (const auto &[row, name] : kUnopenablePorts)
            QTest::newRow(row) << QString::fromLatin1(name);
    }

    // A port that cannot be opened gives an empty reply at once, and every
    // call after the failed open does nothing.
    void failedOpen()
    {
        QFETCH(QString, portName);
        QTemporaryDir dir;
        std::string name = portName.toStdString();
        if (portName == "dangling") {
            name = dir.filePath(portName).toStdString();
            QVERIFY(QFile::link(QStringLiteral("/dev/pts/noxel-none"), QString::fromStdString(name)));
        }
        MeterPort port;
        QElapsedTimer clock;
        clock.start();
        port.open(name);
        QVERIFY(!port.isOpen());
        QVERIFY(port.lastError() != 0);
        port.configure(kMeterLineSettings);
        port.sendString("rx");
        QCOMPARE(port.recvString(100), std::string());
        port.close();
        QVERIFY2(clock.elapsed() < kAtOnceMs, QByteArray::number(clock.elapsed()));
        QVERIFY(!port.isOpen());
        QVERIFY(port.lastError() != 0);
    }

    void portHeldByAnotherOpen_data()
    {
        QTest::addColumn<bool>("holderUsesLink");
        QTest::addColumn<bool>("secondUsesLink");
        QTest::newRow("same pty path") << false << false;
        QTest::newRow("same link") << true << true;
        QTest::newRow("pty held, opened through the link") << false << true;
        QTest::newRow("link held, opened as the pty") << true << false;
    }

    void portHeldByAnotherOpen()
    {
#ifdef Q_OS_WIN
        QSKIP(kNeedsAPty);
#else
        QFETCH(bool, holderUsesLink);
        QFETCH(bool, secondUsesLink);
        Meter meter;
        QVERIFY(meter.start());
        const auto nameOf = [&](bool link) { return link ? meter.link() : meter.sim.ptyPath(); };
        meter.sim.setDefault(Reply::line(kLine));

        MeterPort holder;
        holder.open(nameOf(holderUsesLink));
        QVERIFY(holder.isOpen());

        MeterPort second;
        const Exchange refused = exchangeOnce(second, nameOf(secondUsesLink));
        QVERIFY(!second.isOpen());
        QCOMPARE(refused.line, std::string());
        QVERIFY2(refused.elapsedMs < kAtOnceMs, QByteArray::number(refused.elapsedMs));
        QCOMPARE(meter.sim.requestCount(), 0);

        holder.close();
        QCOMPARE(exchangeOnce(second, nameOf(secondUsesLink)).line, kLine);
#endif
    }

    void lockFileOfAnotherProgram_data()
    {
        QTest::addColumn<bool>("lockNamesTheLink");
        QTest::addColumn<bool>("ownerRuns");
        QTest::newRow("live lock on the name given") << true << true;
        QTest::newRow("live lock on the device it leads to") << false << true;
        QTest::newRow("stale lock on the name given") << true << false;
        QTest::newRow("stale lock on the device") << false << false;
    }

    // We write no lock file, but one that names a running process guards
    // the port from us as it would from the program that wrote it.
    void lockFileOfAnotherProgram()
    {
#ifdef Q_OS_WIN
        QSKIP("UUCP lock files in /run/lock are POSIX's; Windows keeps a COM port to one opener itself");
#else
        QFETCH(bool, lockNamesTheLink);
        QFETCH(bool, ownerRuns);
        QTemporaryDir dir;
        // A link name of its own, so that the lock touches nothing else.
        MeterSimulator sim(dir.filePath(QStringLiteral("noxel-lock-%1").arg(::getpid())).toStdString());
        QVERIFY(sim.start());
        sim.setDefault(Reply::line(kLine));
        const pid_t owner = ownerRuns ? ::getppid() : goneProcess();
        ForeignLock lock(baseName(lockNamesTheLink ? sim.portPath() : sim.ptyPath()), owner);
        if (!lock.written)
            QSKIP("no lock file can be written in /run/lock here");

        MeterPort port;
        const Exchange exchange = exchangeOnce(port, sim.portPath());
        QCOMPARE(exchange.line, ownerRuns ? std::string() : kLine);
        QCOMPARE(sim.requestCount(), ownerRuns ? 0 : 1);
#endif
    }

    void openFaultSaysWhy_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("why");
        const QString inUse = QStringLiteral("in use by another program");
        QTest::newRow("empty name") << ""
                                    << "no such device (check the cable, or ls /dev/serial/by-id/)";
        QTest::newRow("no such device") << "/dev/ttyNOXEL-none"
                                        << "no such device (check the cable, or ls /dev/serial/by-id/)";
        QTest::newRow("a regular file") << "file"
                                        << "not a serial port";
        QTest::newRow("a folder") << "folder"
                                  << "not a serial port";
        QTest::newRow("a device that is no terminal") << "/dev/null"
                                                      << "not a serial port";
        QTest::newRow("held by another open") << "held" << inUse;
        QTest::newRow("a live lock file") << "locked" << inUse + " (sleep, process %1)";
        QTest::newRow("a meter that opens") << "meter"
                                            << "";
    }

    // Each cause of a failed open is told apart, with who holds the port
    // where a lock file names the program.
    void openFaultSaysWhy()
    {
#ifdef Q_OS_WIN
        QSKIP("the causes told apart here, and the advice for each, are POSIX's: device files, terminals, "
              "lock files");
#else
        QFETCH(QString, what);
        QFETCH(QString, why);
        QTemporaryDir dir;
        std::string name = what.toStdString();
        std::optional<MeterSimulator> sim;
        MeterPort holder;
        QProcess sleeper;
        std::optional<ForeignLock> lock;
        if (what == "file") {
            name = dir.filePath(what).toStdString();
            QFile file(QString::fromStdString(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (what == "folder") {
            name = dir.path().toStdString();
        } else if (what == "held" || what == "locked" || what == "meter") {
            sim.emplace(dir.filePath(QStringLiteral("noxel-why-%1").arg(::getpid())).toStdString());
            QVERIFY(sim->start());
            name = sim->portPath();
            if (what == "held") {
                holder.open(name);
                QVERIFY(holder.isOpen());
            } else if (what == "locked") {
                sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
                QVERIFY(sleeper.waitForStarted());
                const auto pid = static_cast<pid_t>(sleeper.processId());
                why = why.arg(pid);
                lock.emplace(baseName(name), pid);
                if (!lock->written)
                    QSKIP("no lock file can be written in /run/lock here");
            }
        }
        MeterPort port;
        port.open(name);
        QCOMPARE(QString::fromStdString(describePortFault(port.openFault())), why);
        QCOMPARE(port.isOpen(), why.isEmpty());
        sleeper.kill();
        sleeper.waitForFinished();
#endif
    }

    // The most common first night on Linux: a user outside the group that
    // may open serial ports. Shown as a user other than root, for whom the
    // device's mode counts.
    void permissionDeniedSaysHowToMend()
    {
#ifdef Q_OS_WIN
        QSKIP("device modes and the group dialout are POSIX's");
#else
        QTemporaryDir dir;
        MeterSimulator sim(dir.filePath(QStringLiteral("noxel-perm-%1").arg(::getpid())).toStdString());
        QVERIFY(sim.start());
        const QByteArray pty = QByteArray::fromStdString(sim.ptyPath());
        QCOMPARE(::chmod(pty.constData(), 0), 0); // no one but root may open it
        QProcess open;
        if (::geteuid() == 0)
            open.start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), QStringLiteral(NOXEL_OPEN_PORT),
                        QString::fromLatin1(pty)});
        else
            open.start(QStringLiteral(NOXEL_OPEN_PORT), {QString::fromLatin1(pty)});
        QVERIFY(open.waitForFinished(kHangMs));
        QCOMPARE(open.exitCode(), 0);
        QCOMPARE(open.readAllStandardOutput().trimmed(),
                 QByteArray("permission denied (add your user to the group dialout, then log in again)"));
#endif
    }

    // A monitor started in the background with its own terminal as the port
    // (-c=/dev/tty) gets an empty reply at once instead of being stopped by
    // SIGTTOU at the first change of the terminal's settings.
    void ownTerminalFromTheBackground()
    {
#ifdef Q_OS_WIN
        QSKIP("a controlling terminal and its job control (SIGTTOU) are POSIX's");
#else
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QString terminal = QString::fromLocal8Bit(::ptsname(master));
        QProcess exchange;
        exchange.start(QStringLiteral(NOXEL_BACKGROUND_EXCHANGE), {terminal});
        const bool finished = exchange.waitForFinished(static_cast<int>(kHangMs));
        if (!finished)
            exchange.kill();
        ::close(master);
        QVERIFY(finished);
        QCOMPARE(exchange.exitStatus(), QProcess::NormalExit);
        QCOMPARE(exchange.exitCode(), 0); // 3: stopped
        QCOMPARE(exchange.readAllStandardOutput(), QByteArray("reply=\n"));
#endif
    }

    void portVanishesMidReply_data()
    {
        QTest::addColumn<int>("downMs");
        QTest::newRow("back when plugged in") << -1;
        QTest::newRow("back by itself") << 200;
    }

    // Part of a line, then the meter is gone: an empty reply without delay,
    // empty replies while it is away, readings again once it is back behind
    // the same name.
    void portVanishesMidReply()
    {
#ifdef Q_OS_WIN
        QSKIP(kNeedsAPty);
#else
        QFETCH(int, downMs);
        Meter meter;
        QVERIFY(meter.start());
        meter.sim.queue(Reply::line(kLine).vanishAfter(6, downMs));
        MeterPort port;

        const Exchange cut = exchangeOnce(port, meter.link());
        QCOMPARE(cut.line, std::string());
        QVERIFY2(cut.elapsedMs < kFailFastMs, QByteArray::number(cut.elapsedMs));
        QVERIFY(!port.isOpen());

        if (downMs < 0) {
            QVERIFY(!meter.sim.isPluggedIn());
            const Exchange away = exchangeOnce(port, meter.link());
            QCOMPARE(away.line, std::string());
            QVERIFY2(away.elapsedMs < kAtOnceMs, QByteArray::number(away.elapsedMs));
            meter.sim.plugIn();
        }
        QTRY_VERIFY(meter.sim.isPluggedIn());

        meter.sim.queue(Reply::line(kNextLine));
        QCOMPARE(exchangeOnce(port, meter.link()).line, kNextLine);
#endif
    }

    // The far end gone while the port is open: writing and receiving fail
    // fast instead of waiting out their limits, and closing is harmless.
    void unpluggedWhileOpen()
    {
#ifdef Q_OS_WIN
        QSKIP(kNeedsAPty);
#else
        Meter meter;
        QVERIFY(meter.start());
        MeterPort port;
        port.open(meter.link());
        QVERIFY(port.isOpen());
        meter.sim.unplug();

        QElapsedTimer clock;
        clock.start();
        port.configure(kMeterLineSettings);
        port.sendString("rx");
        QCOMPARE(port.recvString(100), std::string());
        port.close();
        QVERIFY2(clock.elapsed() < kFailFastMs, QByteArray::number(clock.elapsed()));
        QVERIFY(!port.isOpen());
#endif
    }

    void lineSettings_data()
    {
#ifndef Q_OS_WIN
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<int>("stopBitCode");
        QTest::addColumn<bool>("softwareFlow");
        QTest::addColumn<bool>("hardwareFlow");
        QTest::addColumn<uint>("speed");
        QTest::addColumn<uint>("controlFlags");
        QTest::addColumn<uint>("inputFlags");

        // A pty keeps all but the character size and parity, which Linux
        // forces to 8 bits without parity whatever is asked.
        QTest::newRow("the meter's 115200, one stop bit, no flow control")
            << 115200 << 0 << false << false << uint(B115200) << 0u << 0u;
        QTest::newRow("two stop bits")
            << 115200 << 2 << false << false << uint(B115200) << uint(CSTOPB) << 0u;
        QTest::newRow("hardware flow")
            << 115200 << 0 << false << true << uint(B115200) << uint(CRTSCTS) << 0u;
        QTest::newRow("software flow")
            << 115200 << 0 << true << false << uint(B115200) << 0u << uint(IXON | IXOFF);
        QTest::newRow("9600") << 9600 << 0 << false << false << uint(B9600) << 0u << 0u;
#endif
    }

    // What configure() asks for is what the terminal then holds; a second
    // descriptor on the same pty reads it back.
    void lineSettings()
    {
#ifdef Q_OS_WIN
        QSKIP("the settings are read back through termios, on a second descriptor of the pty (POSIX)");
#else
        QFETCH(int, baudRate);
        QFETCH(int, stopBitCode);
        QFETCH(bool, softwareFlow);
        QFETCH(bool, hardwareFlow);
        QFETCH(uint, speed);
        QFETCH(uint, controlFlags);
        QFETCH(uint, inputFlags);
        Meter meter;
        QVERIFY(meter.start());
        MeterPort port;
        port.open(meter.sim.ptyPath());
        QVERIFY(port.isOpen());
        LineSettings asked;
        asked.baudRate = baudRate;
        asked.stopBits = stopBitCode == 2 ? StopBits::Two : StopBits::One;
        asked.softwareFlow = softwareFlow;
        asked.hardwareFlow = hardwareFlow;
        port.configure(asked);

        const int probe = ::open(meter.sim.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (probe < 0)
            QSKIP("the pty is exclusive to its first opener for this user");
        termios settings{};
        QCOMPARE(::tcgetattr(probe, &settings), 0);
        ::close(probe);
        port.close();

        QCOMPARE(uint(::cfgetospeed(&settings)), speed);
        QCOMPARE(uint(settings.c_cflag & (CSTOPB | CRTSCTS)), controlFlags);
        QCOMPARE(uint(settings.c_iflag & (IXON | IXOFF)), inputFlags);
#endif
    }

    void windowsDevicePath_data()
    {
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QString>("devicePath");
        QTest::newRow("COM7") << "COM7"
                              << "\\\\.\\COM7";
        QTest::newRow("lower case") << "com7"
                                    << "\\\\.\\COM7";
        QTest::newRow("mixed case") << "cOm3"
                                    << "\\\\.\\COM3";
        QTest::newRow("above 9") << "COM12"
                                 << "\\\\.\\COM12";
        QTest::newRow("leading zero") << "COM07"
                                      << "\\\\.\\COM7";
        QTest::newRow("port 0 is no port") << "COM0"
                                           << "COM0";
        QTest::newRow("no number") << "COM"
                                   << "COM";
        QTest::newRow("not a number") << "COM1a"
                                      << "COM1a";
        QTest::newRow("signed") << "COM+1"
                                << "COM+1";
        QTest::newRow("another device") << "LPT1"
                                        << "LPT1";
        QTest::newRow("already a device path") << "\\\\.\\COM4"
                                               << "\\\\.\\COM4";
        QTest::newRow("a Unix path") << "/dev/ttyUSB0"
                                     << "/dev/ttyUSB0";
    }

    void windowsDevicePath()
    {
        QFETCH(QString, portName);
        QFETCH(QString, devicePath);
        QCOMPARE(QString::fromStdString(MeterPort::windowsDevicePath(portName.toStdString())), devicePath);
    }
};

QTEST_GUILESS_MAIN(MeterPortTest)
#include "tst_meterport.moc"
