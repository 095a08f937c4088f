// The skyglow file on real files in a temporary working folder: a file a
// night from local noon to local noon whatever the clocks do, the header
// once at its top, an earlier run's night continued, and nothing written
// where the night's name leads elsewhere. The failures the reading log meets
// (full disk, rights) are the reading log's own; one full-disk case shows
// the header is not lost to them.

#include "logfolder.h"
#include "readinglogfixture.h"
#include "runerror.h"
#include "skyglowlogfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifndef Q_OS_WIN
#include "restrictedchild.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// 2026-10-24 12:00:00 in Berlin (CEST, UTC+2), a Saturday: the night of the
// autumn change, whose clocks go back at 03:00 to 02:00.
constexpr qint64 kAutumnNoonUtc = 1792836000000;
constexpr qint64 kHour = 3600 * 1000;

SkyglowRecord record(qint64 utcMilliseconds, int offsetHours, double reading)
{
    return {utcMilliseconds, offsetHours * 3600, 12.5, 20, 22921.0, reading};
}

SkyglowHeader header()
{
    SkyglowHeader header;
    header.instrumentId = "Hilltop-1";
    header.timeZone = "Europe/Berlin";
    return header;
}

QByteArray contentsOf(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

QByteArray line(const SkyglowRecord &record)
{
    return QByteArray::fromStdString(skyglowDataLine(record));
}

QByteArray headerBytes()
{
    return QByteArray::fromStdString(skyglowHeader(header()));
}

} // namespace

class SkyglowLogFileTest : public QObject
{
    Q_OBJECT

    TemporaryWorkingFolder folder_;

private slots:
    void initTestCase()
    {
        QCOMPARE(failureOf([] { throw RunError("first"); }), QStringLiteral("first"));
    }

    void init() { QVERIFY(folder_.enter()); }

    void cleanup() { folder_.leave(); }

    // From noon to noon over the change of clocks: one file, whose local
    // column runs from 02:30 summer time to 02:30 winter time while UTC goes
    // on by an hour; the next noon opens the next night's file.
    void nightOverTheAutumnChange()
    {
        SkyglowLogFile log({}, header());
        const QList<SkyglowRecord> night = {
            record(kAutumnNoonUtc, 2, 18.0),                          // 12:00 CEST
            record(kAutumnNoonUtc + 14 * kHour + kHour / 2, 2, 21.5), // 02:30 CEST
            record(kAutumnNoonUtc + 15 * kHour + kHour / 2, 1, 21.6), // 02:30 CET
            record(kAutumnNoonUtc + 24 * kHour, 1, 19.0), // 11:00 CET, still the night of the 24th
        };
        for (const SkyglowRecord &each : night)
            log.append(each);
        const SkyglowRecord nextNoon = record(kAutumnNoonUtc + 25 * kHour, 1, 17.0); // 12:00 CET on the 25th
        log.append(nextNoon);

        QCOMPARE(QDir().entryList({QStringLiteral("*.dat")}),
                 QStringList({"Hilltop-1_2026-10-24.dat", "Hilltop-1_2026-10-25.dat"}));
        QByteArray expected = headerBytes();
        for (const SkyglowRecord &each : night)
            expected += line(each);
        QCOMPARE(contentsOf(QStringLiteral("Hilltop-1_2026-10-24.dat")), expected);
        QCOMPARE(contentsOf(QStringLiteral("Hilltop-1_2026-10-25.dat")), headerBytes() + line(nextNoon));
        QVERIFY(expected.contains("2026-10-25T00:30:00.000;2026-10-25T02:30:00.000;"));
        QVERIFY(expected.contains("2026-10-25T01:30:00.000;2026-10-25T02:30:00.000;"));
    }

    // The file goes into the folder given; the header of a night is the one
    // set when the night began.
    void folderAndHeaderOfTheNight()
    {
        QVERIFY(QDir().mkdir(QStringLiteral("sky")));
        SkyglowLogFile log("sky", header());
        log.append(record(kAutumnNoonUtc, 2, 18.0));
        SkyglowHeader known = header();
        known.serialNumber = "413";
        log.setHeader(known);
        log.append(record(kAutumnNoonUtc + kHour, 2, 18.5));
        const QByteArray file = contentsOf(QStringLiteral("sky/Hilltop-1_2026-10-24.dat"));
        QCOMPARE(file, headerBytes() + line(record(kAutumnNoonUtc, 2, 18.0))
                           + line(record(kAutumnNoonUtc + kHour, 2, 18.5)));
        QCOMPARE(QDir::fromNativeSeparators(QString::fromStdString(log.fileName())),
                 QStringLiteral("sky/Hilltop-1_2026-10-24.dat"));
    }

    // A monitor started again in the same night goes on in that night's
    // file, without a second header.
    void earlierRunsNightContinued()
    {
        const SkyglowRecord first = record(kAutumnNoonUtc, 2, 18.0);
        const SkyglowRecord second = record(kAutumnNoonUtc + kHour, 2, 18.5);
        SkyglowLogFile(std::string(), header()).append(first);
        SkyglowLogFile(std::string(), header()).append(second);
        QCOMPARE(contentsOf(QStringLiteral("Hilltop-1_2026-10-24.dat")),
                 headerBytes() + line(first) + line(second));
    }

    void nothingWrittenElsewhere_data()
    {
        QTest::addColumn<QString>("skip");
        QTest::addColumn<std::function<void()>>("prepare");
        QTest::addColumn<QString>("target"); // the file that must stay as it was, or empty
        QTest::newRow("another program's file under the night's name")
            << QString() << std::function<void()>([] {
                   QFile other(QStringLiteral("Hilltop-1_2026-10-24.dat"));
                   QVERIFY(other.open(QIODevice::WriteOnly));
                   other.write("date;mpsas\r\n");
               })
            << QStringLiteral("Hilltop-1_2026-10-24.dat");
        QTest::newRow("a link to a standard file elsewhere") << onlyOnLinux(
            "links need rights Windows does not give a test") << std::function<void()>([] {
            QFile target(QStringLiteral("elsewhere.dat"));
            QVERIFY(target.open(QIODevice::WriteOnly));
            target.write(headerBytes());
            target.close();
            QVERIFY(QFile::link(QStringLiteral("elsewhere.dat"), QStringLiteral("Hilltop-1_2026-10-24.dat")));
        }) << QStringLiteral("elsewhere.dat");
        QTest::newRow("a folder under the night's name") << QString() << std::function<void()>([] {
            QVERIFY(QDir().mkdir(QStringLiteral("Hilltop-1_2026-10-24.dat")));
        }) << QString();
    }

    void nothingWrittenElsewhere()
    {
        QFETCH(QString, skip);
        QFETCH(std::function<void()>, prepare);
        QFETCH(QString, target);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        prepare();
        const QByteArray before = target.isEmpty() ? QByteArray() : contentsOf(target);
        SkyglowLogFile log({}, header());
        QCOMPARE(failureOf([&] { log.append(record(kAutumnNoonUtc, 2, 18.0)); }),
                 QStringLiteral("Access denied"));
        QCOMPARE(failureOf([&] { log.append(record(kAutumnNoonUtc + kHour, 2, 18.0)); }),
                 QStringLiteral("Access denied"));
        if (!target.isEmpty())
            QCOMPARE(contentsOf(target), before);
        // The next night is a file of its own again.
        log.append(record(kAutumnNoonUtc + 25 * kHour, 1, 17.0));
        QCOMPARE(contentsOf(QStringLiteral("Hilltop-1_2026-10-25.dat")),
                 headerBytes() + line(record(kAutumnNoonUtc + 25 * kHour, 1, 17.0)));
    }

    // A folder that is not there yet: the reading is reported, and once the
    // folder is made the night's file begins with its header.
    void folderMadeLater()
    {
        SkyglowLogFile log("later", header());
        QVERIFY(!failureOf([&] { log.append(record(kAutumnNoonUtc, 2, 18.0)); }).isEmpty());
        QVERIFY(QDir().mkdir(QStringLiteral("later")));
        log.append(record(kAutumnNoonUtc + kHour, 2, 18.5));
        QCOMPARE(contentsOf(QStringLiteral("later/Hilltop-1_2026-10-24.dat")),
                 headerBytes() + line(record(kAutumnNoonUtc + kHour, 2, 18.5)));
    }

    // The file is made on a full disk without its header: the readings that
    // follow fail and wait until there is room, then the header comes first
    // and every reading after it, in order.
    void fullDiskAtTheHeader()
    {
#ifdef Q_OS_WIN
        QSKIP("the small filesystem is a tmpfs in a private mount namespace");
#else
        const auto log = std::make_shared<SkyglowLogFile>(std::string(), header());
        const auto append = [log](qint64 at) {
            return [log, at](ReadingLogFile &) { log->append(record(at, 2, 18.0)); };
        };
        const auto shell = [](int (*call)()) {
            return [call](ReadingLogFile &) {
                if (call() != 0)
                    throw std::runtime_error(std::strerror(errno));
            };
        };
        const LogSteps steps{shell([] {
                                 const int fd = open("filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                                 const std::string block(512, 'f');
                                 while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
                                 }
                                 return fd < 0 ? -1 : close(fd);
                             }),
                             append(kAutumnNoonUtc),
                             append(kAutumnNoonUtc + kHour),
                             shell([] { return unlink("filler"); }),
                             append(kAutumnNoonUtc + 2 * kHour),
                             [](ReadingLogFile &) {
                                 // The report carries a line a step, so the child compares.
                                 const QByteArray expected =
                                     headerBytes() + line(record(kAutumnNoonUtc, 2, 18.0))
                                     + line(record(kAutumnNoonUtc + kHour, 2, 18.0))
                                     + line(record(kAutumnNoonUtc + 2 * kHour, 2, 18.0));
                                 if (contentsOf(QStringLiteral("Hilltop-1_2026-10-24.dat")) != expected)
                                     throw RunError("not the header and every line");
                             }};
        const ChildReport report =
            runRestricted([](ReadingLogFile &) {}, Restriction::SmallFilesystem, steps);
        if (!report.skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("not possible here: ") + report.skipReason));
        QCOMPARE(report.outcomes, QStringList({"ok", "Disk Full", "Disk Full", "ok", "ok", "ok"}));
        QCOMPARE(report.descriptorsAfter, report.descriptorsBefore);
#endif
    }
};

QTEST_GUILESS_MAIN(SkyglowLogFileTest)
#include "tst_skyglowlogfile.moc"
