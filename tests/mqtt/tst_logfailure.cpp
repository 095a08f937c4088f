// The real monitor, serving and publishing, whose reading log fails: the
// readings go on, and /state, /metrics and MQTT each say within a cycle that
// they are not being logged, and that they are again once the cause has
// gone. No line in the log is ever partial or invented. The failures need
// mounts (a small tmpfs, read-only binds) in a mount namespace of the
// test's own; where that is impossible the cases are skipped, saying why.

#include "broker.h"
#include "exposition.h"
#include "readinglogformat.h"

#include <QDirIterator>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString kState = QStringLiteral("noxel-zenitor/noxel_zenitor[a-z0-9_]*/state");
// Two cycles and some: the failure shows with the next reading after it.
constexpr int kWithinACycleMs = 4500;

// Mounts that live in this process's namespace alone and go with it.
QString enterPrivateMounts()
{
    if (unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("no mount namespace of our own (unshare: %1)")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("mounts cannot be made private: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

QString mountError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// `path` (a file or a folder) made read-only where it stands.
QString makeReadOnly(const QString &path)
{
    const QByteArray native = path.toLocal8Bit();
    if (mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0)
        return mountError("bind mount");
    if (mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return mountError("read-only remount");
    return {};
}

bool fillFilesystem(const QString &folder)
{
    const QByteArray name = (folder + QStringLiteral("/filler")).toLocal8Bit();
    const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(512, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const int error = errno;
    close(fd);
    return error == ENOSPC;
}

QString logPath(const Station &station)
{
    QDirIterator logs(station.folder(), {QStringLiteral("*.csv")}, QDir::Files);
    return logs.hasNext() ? logs.next() : QString();
}

double metric(const Station &station, const char *name)
{
    return parseExposition(httpGet(station.port(), "/metrics").body).samples.value(QLatin1String(name), -1);
}

QJsonObject lastState(const Watcher &watcher)
{
    const QList<SeenMessage> states = watcher.messages(kState);
    return states.isEmpty() ? QJsonObject() : states.last().json();
}

// What each output says of the log, all at once.
struct LogSaid
{
    QString state;   // /state's logNotice
    double failing;  // /metrics' noxel_zenitor_log_failing
    QString mqtt;    // the MQTT state's "log"
    QString problem; // and its log_problem
};

LogSaid logSaid(const Station &station, const Watcher &watcher)
{
    const QJsonObject mqtt = lastState(watcher);
    return {station.state().value("logNotice").toString(), metric(station, "noxel_zenitor_log_failing"),
            mqtt.value("log").toString(), mqtt.value("log_problem").toString()};
}

bool saysFailing(const LogSaid &said)
{
    return said.state.startsWith(QStringLiteral("Readings are not being logged since ")) && said.failing == 1
           && said.mqtt == said.state && said.problem == QStringLiteral("ON");
}

bool saysWriting(const LogSaid &said)
{
    return said.state.isEmpty() && said.failing == 0 && said.mqtt == QStringLiteral("writing")
           && said.problem == QStringLiteral("OFF");
}

QString describe(const LogSaid &said)
{
    return QStringLiteral("/state \"%1\", /metrics %2, MQTT \"%3\" %4")
        .arg(said.state)
        .arg(said.failing)
        .arg(said.mqtt, said.problem);
}

// Every line of the log whole and a reading the monitor took: a header,
// then lines that read back, each ended; and one for
// every reading, those that waited while the log failed among them.
void checkLogIsWhole(const Station &station)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QJsonObject before = station.state();
        QFile log(logPath(station));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray bytes = log.readAll();
        if (station.state().value("readings") != before.value("readings"))
            continue; // a reading came meanwhile
        QVERIFY(bytes.endsWith("\r\n"));
        QList<QByteArray> lines = bytes.split('\n');
        lines.removeLast();
        QCOMPARE(lines.takeFirst(),
                 QByteArray(kReadingLogHeader.data(), qsizetype(kReadingLogHeader.size())) + '\r');
        for (const QByteArray &line : lines)
            QVERIFY2(line.endsWith('\r') && parseLogLine(line.chopped(1).toStdString()), line.constData());
        const qint64 counted = before.value("readings").toInteger();
        // A cycle writes its line before it publishes its count: one line
        // more is a reading on its way, and is looked at again.
        if (lines.size() == counted + 1) {
            QTest::qWait(200);
            continue;
        }
        // Each line stamped with its own second: none went in twice.
        QCOMPARE(QSet<QByteArray>(lines.cbegin(), lines.cend()).size(), lines.size());
        QCOMPARE(lines.size(), counted);
        return;
    }
    QFAIL("the readings never paused long enough to compare");
}

} // namespace

class LogFailureTest : public QObject
{
    Q_OBJECT

    QString noMounts_;

private slots:
    void initTestCase() { noMounts_ = enterPrivateMounts(); }

    void failsThenRecovers_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("failure"); // the error box's message, as the outputs give it
        QTest::addColumn<bool>("recovers");
        // A deleted log is not made again: the rest of the run goes unlogged.
        QTest::newRow("log removed") << "removed"
                                     << "File not found" << false;
        QTest::newRow("log made unwritable, then writable") << "unwritable"
                                                            << "Access denied" << true;
        QTest::newRow("disk full, then freed") << "full"
                                               << "Disk Full" << true;
    }

    void failsThenRecovers()
    {
        QFETCH(QString, cause);
        QFETCH(QString, failure);
        QFETCH(bool, recovers);
        if (!noMounts_.isEmpty() && cause != QStringLiteral("removed"))
            QSKIP(qPrintable(noMounts_));
        QTemporaryDir work;
        const QByteArray workPath = work.path().toLocal8Bit();
        if (cause == QStringLiteral("full")) {
            if (mount("tmpfs", workPath.constData(), "tmpfs", 0, "size=64k") != 0)
                QSKIP(qPrintable(mountError("mounting a 64k tmpfs")));
            // Full before the start: the log is made, but neither its header
            // nor a line fits. (Filled later, the lines would still fit into
            // the log's last page for minutes.)
            QVERIFY(fillFilesystem(work.path()));
        }
        const auto unmountWork = qScopeGuard([&] {
            if (cause == QStringLiteral("full"))
                umount2(workPath.constData(), MNT_DETACH);
        });
        Broker broker;
        Station station(Scenario::Steady, {QStringLiteral("--mqtt=") + broker.address()}, {}, work.path());
        QVERIFY(station.isServing(2));
        Watcher watcher(broker.port());
        const QString log = logPath(station);
        if (cause == QStringLiteral("removed") || cause == QStringLiteral("unwritable")) {
            QVERIFY2(waitUntil([&] { return saysWriting(logSaid(station, watcher)); }, 10000),
                     qPrintable(describe(logSaid(station, watcher))));
            if (cause == QStringLiteral("removed"))
                QVERIFY(QFile::remove(log));
            else
                QCOMPARE(makeReadOnly(log), QString());
        }
        const int readingsAtFailure = station.state().value("readings").toInt();
        QVERIFY2(waitUntil([&] { return saysFailing(logSaid(station, watcher)); }, kWithinACycleMs),
                 qPrintable(describe(logSaid(station, watcher))));
        QVERIFY(station.state().value("logNotice").toString().endsWith(": " + failure));
        QCOMPARE(station.state().value("logFailure").toString(), failure);
        // The readings go on, counted, and the sky is still judged.
        QVERIFY(station.waitForReadings(readingsAtFailure + 3, 15000));
        const QJsonObject state = station.state();
        QVERIFY(metric(station, "noxel_zenitor_log_errors_total") >= 2);
        QVERIFY(state.value("clear").toBool()); // the steady sky is above 19

        if (!recovers) {
            QVERIFY(!QFile::exists(log));
            return;
        }
        if (cause == QStringLiteral("unwritable"))
            QCOMPARE(umount(log.toLocal8Bit().constData()), 0);
        else
            QVERIFY(QFile::remove(work.filePath(QStringLiteral("filler"))));
        QVERIFY2(waitUntil([&] { return saysWriting(logSaid(station, watcher)); }, kWithinACycleMs),
                 qPrintable(describe(logSaid(station, watcher))));
        QVERIFY(station.waitForReadings(station.state().value("readings").toInt() + 2, 10000));
        checkLogIsWhole(station);
    }

    // A folder the log cannot be made in: no log for the run, but readings
    // for everyone else, who hear that they are not logged.
    void workingFolderReadOnly()
    {
        if (!noMounts_.isEmpty())
            QSKIP(qPrintable(noMounts_));
        QTemporaryDir work;
        QCOMPARE(makeReadOnly(work.path()), QString());
        const auto unmountWork =
            qScopeGuard([&] { umount2(work.path().toLocal8Bit().constData(), MNT_DETACH); });
        Broker broker;
        Station station(Scenario::Steady, {QStringLiteral("--mqtt=") + broker.address()}, {}, work.path());
        QVERIFY(station.isServing(3));
        Watcher watcher(broker.port());
        QVERIFY2(waitUntil([&] { return saysFailing(logSaid(station, watcher)); }, kWithinACycleMs),
                 qPrintable(describe(logSaid(station, watcher))));
        QVERIFY(station.state().value("logErrors").toInt() >= 3);
        QVERIFY(logPath(station).isEmpty());
    }

    // A program that follows the log costs the monitor no reading.
    void followedByTail()
    {
        Station station(Scenario::Steady);
        QVERIFY(station.isServing(1));
        QProcess tail;
        tail.start(QStringLiteral("tail"), {QStringLiteral("-f"), logPath(station)});
        QVERIFY(tail.waitForStarted());
        QVERIFY(station.waitForReadings(station.state().value("readings").toInt() + 5, 20000));
        QCOMPARE(station.state().value("logErrors").toInt(), 0);
        QCOMPARE(station.state().value("logNotice").toString(), QString());
        checkLogIsWhole(station);
        tail.kill();
        tail.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(LogFailureTest)
#include "tst_logfailure.moc"
