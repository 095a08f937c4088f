// The reading log on real files in a temporary working folder: the bytes it
// writes, the names it picks, every failure the observer can meet, each with
// the message shown and nothing left open, and the refusal to write anywhere
// but into the file the run created. One program for Linux and Windows; a
// case that needs what only one system has says so where the other skips it.

#include "clocks.h"
#include "logfolder.h"
#include "readinglogfile.h"
#include "readinglogfixture.h"
#include "runerror.h"
#include "timestamp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>

#ifndef Q_OS_WIN
#include "restrictedchild.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using Lines = QList<QByteArray>;
using Preparation = std::function<void()>;
Q_DECLARE_METATYPE(Preparation)
#ifndef Q_OS_WIN
Q_DECLARE_METATYPE(LogStep)
Q_DECLARE_METATYPE(LogSteps)
Q_DECLARE_METATYPE(Restriction)
#endif

namespace {

constexpr char kHeader[] = "Date Time, mpsas, CSF";
constexpr char kLine[] = "2024-03-05 21:07:09,17.53,0.06";
constexpr char kNoFile[] = "(no file)";
constexpr char kNotAFile[] = "(not a file)";

std::function<std::string()> named(const std::string &name)
{
    return [name] { return name; };
}

// The name the main window gives its log.
std::string clockName()
{
    return formatTimestamp(kFileNamePattern, localNow(), RegionalSettings{}) + ".csv";
}

QByteArray contentsOf(const std::string &name)
{
    const QFileInfo info(QString::fromStdString(name));
    if (!info.exists())
        return kNoFile;
    if (!info.isFile())
        return kNotAFile;
    QFile file(info.filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void writeFile(const std::string &name, const QByteArray &bytes)
{
    QFile file(QString::fromStdString(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray withCrLf(const Lines &lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// A row of a table whose first column, notHere, says why this system cannot
// run it; empty where it can.
QTestData &row(const char *tag, const QString &notHere = QString())
{
    return QTest::newRow(tag) << notHere;
}

#ifndef Q_OS_WIN

// Whether process `pid` has the file open (so a holder is in place before
// the write it is to meet).
bool holdsOpen(qint64 pid, const QString &name)
{
    const QString file = QFileInfo(name).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : descriptors.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == file)
            return true;
    return false;
}

#endif

// What the main window does at start; returns the failure, if any.
QString createWithHeader(ReadingLogFile &log, const std::string &name = "log.csv")
{
    return failureOf([&] {
        log.create(named(name));
        log.appendLine(kHeader);
    });
}

#ifndef Q_OS_WIN

// Steps for the restricted child.
LogStep createAndHeader(const std::string &name = "log.csv")
{
    return [name](ReadingLogFile &log) {
        log.create(named(name));
        log.appendLine(kHeader);
    };
}

// As the main window starts its log: the header goes in with the file.
LogStep createWithFirstLine(const std::string &name = "log.csv")
{
    return [name](ReadingLogFile &log) { log.create(named(name), kHeader); };
}

LogStep append(const std::string &line)
{
    return [line](ReadingLogFile &log) { log.appendLine(line); };
}

LogStep shell(const std::function<int()> &call)
{
    return [call](ReadingLogFile &) {
        if (call() != 0)
            throw std::runtime_error(std::strerror(errno));
    };
}

// Fills the filesystem of the working folder with another file. Runs in a
// forked child, so plain system calls only.
int fillFilesystem()
{
    const int fd = open("filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const int error = errno;
    close(fd);
    return error == ENOSPC ? 0 : -1;
}

#endif

} // namespace

class ReadingLogFileTest : public QObject
{
    Q_OBJECT

    TemporaryWorkingFolder folder_;

private slots:
    // Under Wine the first exception a process throws leaves it four handles
    // for good: thrown once here, they are not taken for a leak of the first
    // case that fails.
    void initTestCase()
    {
        QCOMPARE(failureOf([] { throw RunError("first"); }), QStringLiteral("first"));
    }

    void init() { QVERIFY(folder_.enter()); }

    void cleanup() { folder_.leave(); }

    void writesLinesByteExact_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::newRow("header only") << Lines{kHeader};
        QTest::newRow("header and lines") << Lines{kHeader, kLine, "2024-03-05 21:07:11,-1.00,0.13"};
        QTest::newRow("regional comma: five pieces") << Lines{kHeader, "2024-03-05 21:07:09,17,53,0,06"};
        QTest::newRow("single-byte text as given") << Lines{kHeader, "r\xE9glage,17.53,0.06"};
    }

    void writesLinesByteExact()
    {
        QFETCH(Lines, lines);
        const int descriptors = openHandles();
        ReadingLogFile log;
        QCOMPARE(failureOf([&] { log.create(clockName); }), QString());
        QVERIFY(log.fileName().find('/') == std::string::npos);
        QCOMPARE(contentsOf(log.fileName()), QByteArray(""));
        for (const QByteArray &line : lines)
            QCOMPARE(failureOf([&] { log.appendLine(line.toStdString()); }), QString());
        QCOMPARE(contentsOf(log.fileName()), withCrLf(lines));
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{QString::fromStdString(log.fileName())});
        QCOMPARE(openHandles(), descriptors);
    }

    // The header is owed until it is in the file: a line appended after it
    // failed carries it in front, so no log starts with a reading.
    void firstLineGoesInWithTheFileOrBeforeTheNextLine()
    {
        ReadingLogFile log;
        QCOMPARE(failureOf([&] { log.create(clockName, kHeader); }), QString());
        QCOMPARE(contentsOf(log.fileName()), withCrLf({kHeader}));
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), QString());
        QCOMPARE(contentsOf(log.fileName()), withCrLf({kHeader, kLine}));

        // A second log of the same object owes its own header only.
        QCOMPARE(failureOf([&] { log.create(named("plain.csv")); }), QString());
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), QString());
        QCOMPARE(contentsOf("plain.csv"), withCrLf({kLine}));
    }

    // Two starts in the same second: the later run must not take over the
    // earlier run's log.
    void secondStartInSameSecondGetsItsOwnLog()
    {
        ReadingLogFile first;
        QCOMPARE(createWithHeader(first, clockName()), QString());
        ReadingLogFile second;
        QCOMPARE(failureOf([&] { second.create(clockName); }), QString());
        QVERIFY(second.fileName() > first.fileName());
        QCOMPARE(contentsOf(first.fileName()), withCrLf({kHeader}));
        QCOMPARE(contentsOf(second.fileName()), QByteArray(""));
    }

    void takenNameWaitsForTheNextSecond_data()
    {
        QTest::addColumn<int>("takenNames");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("boundName");
        QTest::newRow("one taken") << 1 << QString() << "name1.csv";
        QTest::newRow("two taken") << 2 << QString() << "name2.csv";
        QTest::newRow("still taken after the retries") << 9 << nameStillTaken() << "name3.csv";
    }

    void takenNameWaitsForTheNextSecond()
    {
        QFETCH(int, takenNames);
        QFETCH(QString, failure);
        QFETCH(QString, boundName);
        const QByteArray earlierRun = withCrLf({kHeader, kLine});
        for (int i = 0; i < takenNames; ++i)
            writeFile("name" + std::to_string(i) + ".csv", earlierRun);

        QList<qint64> callSeconds;
        const auto makeName = [&callSeconds] {
            callSeconds.append(QDateTime::currentSecsSinceEpoch());
            return "name" + std::to_string(callSeconds.size() - 1) + ".csv";
        };
        const int descriptors = openHandles();
        ReadingLogFile log;
        QCOMPARE(failureOf([&] { log.create(makeName); }), failure);

        QCOMPARE(QString::fromStdString(log.fileName()), boundName);
        for (qsizetype i = 1; i < callSeconds.size(); ++i)
            QVERIFY2(callSeconds[i] > callSeconds[i - 1], "a new name is asked for only in a later second");
        for (int i = 0; i < takenNames; ++i)
            QCOMPARE(contentsOf("name" + std::to_string(i) + ".csv"), earlierRun);
        if (failure.isEmpty())
            QCOMPARE(contentsOf(log.fileName()), QByteArray(""));
        QCOMPARE(openHandles(), descriptors);
    }

    void createFailures_data()
    {
        QTest::addColumn<QString>("notHere");
        QTest::addColumn<Preparation>("prepare");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("laterAppend");
        const Preparation nothing = [] {};
        const QString invalid = QStringLiteral("Invalid filename");
        // Names as the system writes them: "a\\b" on Windows.
        const auto path = [](const char *name) { return QDir::toNativeSeparators(QString::fromUtf8(name)); };

        // Linux cannot tell a missing folder from a missing file at the open.
        row("folder on the way missing") << nothing << path("missing/log.csv") << invalid
                                         << linuxOrWindows(QStringLiteral("File not found"), invalid);
        row("working folder deleted", onlyOnLinux("Windows does not remove a folder that a process works in"))
            << Preparation([] {
                   QVERIFY(QDir().mkdir(QStringLiteral("gone")));
                   QVERIFY(QDir::setCurrent(QStringLiteral("gone")));
                   QVERIFY(QDir(QStringLiteral("..")).rmdir(QStringLiteral("gone")));
               })
            << "log.csv" << invalid << "File not found";
        row("folder on the way is a file") << Preparation([] { writeFile("plain.csv", "x"); })
                                           << path("plain.csv/log.csv") << invalid << invalid;
        row("folder on the way loops",
            onlyOnLinux("needs a symbolic link, which Windows grants only with a privilege"))
            << Preparation([] { QVERIFY(makeSymbolicLink("loop", "loop")); }) << "loop/log.csv" << invalid
            << invalid;
        row("name too long") << nothing << QString(300, QLatin1Char('x')) + ".csv" << invalid << invalid;
        row("a character Windows forbids", onlyOnWindows("Linux allows '?' in a file name"))
            << nothing << "log?.csv" << invalid << invalid;
    }

    // The log stays bound to its name when creation fails, and each later
    // reading fails at its open.
    void createFailures()
    {
        QFETCH(QString, notHere);
        if (!notHere.isEmpty())
            QSKIP(qPrintable(notHere));
        QFETCH(Preparation, prepare);
        QFETCH(QString, name);
        QFETCH(QString, failure);
        QFETCH(QString, laterAppend);
        prepare();
        const int descriptors = openHandles();
        ReadingLogFile log;
        QCOMPARE(failureOf([&] { log.create(named(name.toStdString())); }), failure);
        QCOMPARE(QString::fromStdString(log.fileName()), name);
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), laterAppend);
        QCOMPARE(openHandles(), descriptors);
    }

    void appendFailures_data()
    {
        QTest::addColumn<QString>("notHere");
        QTest::addColumn<Preparation>("spoil");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QByteArray>("afterwards");
        const auto removeLog = [] { QVERIFY(QFile::remove(QStringLiteral("log.csv"))); };
        const QString noSymbolicLinks =
            onlyOnLinux("needs a symbolic link, which Windows grants only with a privilege");

        row("deleted") << Preparation(removeLog) << "File not found" << QByteArray(kNoFile);
        row("replaced by a folder") << Preparation([=] {
            removeLog();
            QVERIFY(QDir().mkdir(QStringLiteral("log.csv")));
        }) << "Access denied" << QByteArray(kNotAFile);
        // Not the file the run created, so no byte may go there.
        const QString notOurs = QStringLiteral("Access denied");
        row("replaced by a pipe nobody reads", onlyOnLinux("Windows keeps its pipes outside the file system"))
            << Preparation([=] {
                   removeLog();
                   QVERIFY(makeNamedPipe("log.csv"));
               })
            << notOurs << QByteArray(kNotAFile);
        row("linked to a full device", onlyOnLinux("Windows has no device that is always full"))
            << Preparation([=] {
                   removeLog();
                   QVERIFY(makeSymbolicLink("/dev/full", "log.csv"));
               })
            << notOurs << QByteArray(kNotAFile);
        row("swapped for a link to another file", noSymbolicLinks) << Preparation([] {
            QVERIFY(QFile::rename(QStringLiteral("log.csv"), QStringLiteral("log.orig")));
            writeFile("decoy", "decoy\n");
            QVERIFY(makeSymbolicLink("decoy", "log.csv"));
        }) << notOurs << QByteArray("decoy\n");
        row("swapped for a link to nowhere", noSymbolicLinks) << Preparation([] {
            QVERIFY(QFile::rename(QStringLiteral("log.csv"), QStringLiteral("log.orig")));
            QVERIFY(makeSymbolicLink("nowhere", "log.csv"));
        }) << notOurs << QByteArray(kNoFile);
        // The other file is made once the log is gone, so it may get the
        // log's file number; Linux tells them apart by the creation time.
        row("swapped for a hard link to another file",
            onlyOnLinux("under Wine a file made right after the log was deleted can take its file number, "
                        "and Wine keeps no creation time to tell the two apart"))
            << Preparation([=] {
                   removeLog();
                   writeFile("other", "other\n");
                   QVERIFY(makeHardLink("other", "log.csv"));
               })
            << notOurs << QByteArray("other\n");
        row("swapped for a hard link to an older file") << Preparation([=] {
            writeFile("other", "other\n");
            removeLog();
            QVERIFY(makeHardLink("other", "log.csv"));
        }) << notOurs << QByteArray("other\n");
        row("swapped for a copy of itself") << Preparation([] {
            QVERIFY(QFile::rename(QStringLiteral("log.csv"), QStringLiteral("log.orig")));
            QVERIFY(QFile::copy(QStringLiteral("log.orig"), QStringLiteral("log.csv")));
        }) << notOurs << withCrLf({kHeader});
    }

    // A failure lasts as long as its cause; a deleted log is never re-created.
    void appendFailures()
    {
        QFETCH(QString, notHere);
        if (!notHere.isEmpty())
            QSKIP(qPrintable(notHere));
        QFETCH(Preparation, spoil);
        QFETCH(QString, failure);
        QFETCH(QByteArray, afterwards);
        ReadingLogFile log;
        QCOMPARE(createWithHeader(log), QString());
        spoil();
        const int descriptors = openHandles();
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), failure);
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), failure);
        QCOMPARE(openHandles(), descriptors);
        QCOMPARE(contentsOf(log.fileName()), afterwards);
        QCOMPARE(log.waitingLines(), std::size_t(2));
    }

    // A read-only log refuses the line, which waits, and takes it before the
    // next one once it may be written again.
    void readOnlyUntilWritableAgain()
    {
        ReadingLogFile log;
        QCOMPARE(createWithHeader(log), QString());
        const QString name = QString::fromStdString(log.fileName());
        const QFile::Permissions writable = QFile::permissions(name);
        QVERIFY(QFile::setPermissions(
            name,
            writable & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther)));
        if (QFile probe(name); probe.open(QIODevice::Append)) {
            probe.close();
            QVERIFY(QFile::setPermissions(name, writable));
            QSKIP("this user may write a read-only file (as root, or Wine run by root): "
                  "failuresUnderRestrictions has it as another user on Linux");
        }
        const int descriptors = openHandles();
        QCOMPARE(failureOf([&] { log.appendLine("first"); }), QStringLiteral("Access denied"));
        QCOMPARE(failureOf([&] { log.appendLine("second"); }), QStringLiteral("Access denied"));
        QCOMPARE(openHandles(), descriptors);
        QCOMPARE(log.waitingLines(), std::size_t(2));
        QVERIFY(QFile::setPermissions(name, writable));
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), QString());
        QCOMPARE(log.waitingLines(), std::size_t(0));
        QCOMPARE(contentsOf(log.fileName()), withCrLf({kHeader, "first", "second", kLine}));
    }

    // The wait keeps a day of readings; a line beyond it is lost, and the
    // kept ones go in, in order, once the file is back.
    void waitKeepsADayOfReadings()
    {
        ReadingLogFile log;
        QCOMPARE(createWithHeader(log), QString());
        QVERIFY(QFile::rename(QStringLiteral("log.csv"), QStringLiteral("aside.csv")));
        constexpr std::size_t kKept = ReadingLogFile::kMaxWaitingLines;
        QByteArray expected = withCrLf({kHeader});
        std::size_t refused = 0;
        for (std::size_t i = 0; i <= kKept; ++i) {
            const std::string line = std::to_string(i);
            refused += failureOf([&] { log.appendLine(line); }) == QStringLiteral("File not found");
            if (i < kKept)
                expected += QByteArray::fromStdString(line) + "\r\n";
        }
        QCOMPARE(refused, kKept + 1);
        QCOMPARE(log.waitingLines(), kKept);
        QVERIFY(QFile::rename(QStringLiteral("aside.csv"), QStringLiteral("log.csv")));
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), QString());
        QCOMPARE(log.waitingLines(), std::size_t(0));
        QCOMPARE(contentsOf(log.fileName()), expected + withCrLf({kLine}));
    }

    // Renaming or linking the very file the run created keeps it the run's
    // log: an observer who moved it aside for a moment loses nothing more.
    void sameFileBackInPlace_data()
    {
        QTest::addColumn<Preparation>("putBack");
        QTest::newRow("moved away and back") << Preparation([] {
            QVERIFY(QFile::rename(QStringLiteral("log.csv"), QStringLiteral("aside.csv")));
            QVERIFY(QFile::rename(QStringLiteral("aside.csv"), QStringLiteral("log.csv")));
        });
        QTest::newRow("moved away, hard-linked back") << Preparation([] {
            QVERIFY(QFile::rename(QStringLiteral("log.csv"), QStringLiteral("aside.csv")));
            QVERIFY(makeHardLink("aside.csv", "log.csv"));
        });
        QTest::newRow("moved to another folder and back") << Preparation([] {
            QVERIFY(QDir().mkdir(QStringLiteral("sub")));
            QVERIFY(QFile::rename(QStringLiteral("log.csv"), QStringLiteral("sub/log.csv")));
            QVERIFY(QFile::rename(QStringLiteral("sub/log.csv"), QStringLiteral("log.csv")));
        });
    }

    void sameFileBackInPlace()
    {
        QFETCH(Preparation, putBack);
        ReadingLogFile log;
        QCOMPARE(createWithHeader(log), QString());
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), QString());
        putBack();
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), QString());
        QCOMPARE(contentsOf(log.fileName()), withCrLf({kHeader, kLine, kLine}));
    }

    // Links waiting under the names of the coming start seconds: the create
    // fails as for any taken name, and no later reading may go through them.
    void linksUnderTheComingNames_data()
    {
        QTest::addColumn<QString>("notHere");
        QTest::addColumn<bool>("targetsExist");
        const QString noSymbolicLinks =
            onlyOnLinux("needs symbolic links, which Windows grants only with a privilege");
        row("links to files", noSymbolicLinks) << true;
        row("links to nowhere", noSymbolicLinks) << false;
    }

    void linksUnderTheComingNames()
    {
        QFETCH(QString, notHere);
        if (!notHere.isEmpty())
            QSKIP(qPrintable(notHere));
        QFETCH(bool, targetsExist);
        QVERIFY(QDir().mkdir(QStringLiteral("targets")));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The create tries this second and the next three; two more cover a
        // second that turns while the links are laid.
        constexpr int kLinks = 6;
        for (int i = 0; i < kLinks; ++i) {
            const std::string target = "targets/" + std::to_string(i);
            if (targetsExist)
                writeFile(target, "target\n");
            const QDateTime at = QDateTime::fromSecsSinceEpoch(now + i);
            const std::string name = at.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + ".csv";
            QVERIFY(makeSymbolicLink(target.c_str(), name.c_str()));
        }

        ReadingLogFile run;
        QCOMPARE(failureOf([&] { run.create(clockName); }), nameStillTaken());
        QCOMPARE(failureOf([&] { run.appendLine(kHeader); }), QStringLiteral("Access denied"));
        QCOMPARE(failureOf([&] { run.appendLine(kLine); }), QStringLiteral("Access denied"));
        for (int i = 0; i < kLinks; ++i)
            QCOMPARE(contentsOf("targets/" + std::to_string(i)), targetsExist ? "target\n" : kNoFile);
    }

    void heldByAnotherProgram_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("failure"); // of the line written while it holds the log
        // A follower costs no reading; a second writer is refused.
        QTest::newRow("holder reads it") << "reads"
                                         << "";
        QTest::newRow("tail -f follows it") << "follows"
                                            << "";
        QTest::newRow("holder appends to it") << "appends"
                                              << "Access denied";
        QTest::newRow("holder reads and writes it") << "reads and writes"
                                                    << "Access denied";
    }

    void heldByAnotherProgram()
    {
#ifdef Q_OS_WIN
        QSKIP("the holders are POSIX programs found through /proc; heldByAnotherHandle holds the log "
              "as Windows programs do, by their sharing");
#else
        QFETCH(QString, holder);
        QFETCH(QString, failure);
        ReadingLogFile log;
        QCOMPARE(createWithHeader(log), QString());
        QProcess program;
        const QString name = QString::fromStdString(log.fileName());
        if (holder == "appends")
            program.setStandardOutputFile(name, QIODevice::Append);
        else if (holder == "reads")
            program.setStandardInputFile(name);
        if (holder == "follows") {
            program.start(QStringLiteral("tail"), {QStringLiteral("-f"), name});
        } else if (holder == "reads and writes") {
            program.start(QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("exec 3<>\"$0\"; exec sleep 60"), name});
        } else {
            program.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        }
        QVERIFY(program.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return holdsOpen(program.processId(), name); }, 5000));

        const int descriptors = openHandles();
        QCOMPARE(failureOf([&] { log.appendLine("while held"); }), failure);
        QCOMPARE(openHandles(), descriptors);
        const QByteArray whileHeld =
            failure.isEmpty() ? withCrLf({kHeader, "while held"}) : withCrLf({kHeader});
        QCOMPARE(contentsOf(log.fileName()), whileHeld);

        program.kill();
        QVERIFY(program.waitForFinished());
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), QString());
        QCOMPARE(contentsOf(log.fileName()), withCrLf({kHeader, "while held", kLine}));
#endif
    }

    void heldByAnotherHandle_data()
    {
        QTest::addColumn<bool>("appends"); // else reads
        QTest::addColumn<bool>("sharesRead");
        QTest::addColumn<bool>("sharesWrite");
        QTest::addColumn<bool>("sharesDelete");
        QTest::addColumn<QString>("failure"); // of the line written while it holds the log
        const QString denied = QStringLiteral("Access denied");
        // A follower that reads and lets others write costs no reading.
        QTest::newRow("follower reads, shares everything") << false << true << true << true << QString();
        QTest::newRow("holder reads, shares reading") << false << true << false << false << denied;
        QTest::newRow("holder appends, shares reading") << true << true << false << false << denied;
        QTest::newRow("holder appends, shares everything") << true << true << true << true << denied;
        QTest::newRow("holder shares nothing") << false << false << false << false << denied;
    }

    // While another program writes to the log, or reads it without letting
    // others write, the line is refused whole and goes in, before the next,
    // once the holder lets go.
    void heldByAnotherHandle()
    {
#ifndef Q_OS_WIN
        QSKIP("sharing modes are Windows's; heldByAnotherProgram has the holders Linux knows");
#else
        QFETCH(bool, appends);
        QFETCH(bool, sharesRead);
        QFETCH(bool, sharesWrite);
        QFETCH(bool, sharesDelete);
        QFETCH(QString, failure);
        ReadingLogFile log;
        QCOMPARE(createWithHeader(log), QString());
        SharingHolder holder(log.fileName().c_str(), appends, sharesRead, sharesWrite, sharesDelete);
        QVERIFY(holder.holds());

        const int handles = openHandles();
        QCOMPARE(failureOf([&] { log.appendLine("while held"); }), failure);
        QCOMPARE(openHandles(), handles);
        // A holder that shares no reading keeps this test out too: the file
        // is looked at once it has let go.
        holder.release();
        const QByteArray whileHeld =
            failure.isEmpty() ? withCrLf({kHeader, "while held"}) : withCrLf({kHeader});
        QCOMPARE(contentsOf(log.fileName()), whileHeld);
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), QString());
        QCOMPARE(contentsOf(log.fileName()), withCrLf({kHeader, "while held", kLine}));
#endif
    }

    // A program that opens the log while a line is being written waits for
    // the write; it must not end this program (a broken lease signals us).
    void openedByAnotherProgramDuringWrites()
    {
#ifdef Q_OS_WIN
        QSKIP("a write lease and the signal of its break are Linux's; on Windows the log shares no "
              "writing, so an open while it writes is refused outright (heldByAnotherHandle)");
#else
        ReadingLogFile log;
        QCOMPARE(createWithHeader(log), QString());
        const pid_t parent = getpid();
        const pid_t opener = fork();
        if (opener == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            while (getppid() == parent) {
                const int fd = open("log.csv", O_RDONLY | O_CLOEXEC);
                if (fd >= 0)
                    close(fd);
                usleep(1000); // gaps in which a write can take the file
            }
            _exit(0);
        }
        QVERIFY(opener > 0);
        int written = 0;
        QStringList failures;
        for (int attempt = 0; attempt < 5000 && written < 20; ++attempt) {
            const QString failure = failureOf([&] { log.appendLine(kLine); });
            if (failure.isEmpty())
                ++written;
            else if (!failures.contains(failure))
                failures.append(failure);
        }
        kill(opener, SIGKILL);
        waitpid(opener, nullptr, 0);
        QVERIFY(failures.isEmpty() || failures == QStringList{"Access denied"});
        QCOMPARE(contentsOf(log.fileName()), withCrLf({kHeader}) + withCrLf({kLine}).repeated(written));
#endif
    }

    void failuresUnderRestrictions_data()
    {
#ifndef Q_OS_WIN
        QTest::addColumn<LogStep>("prepare");
        QTest::addColumn<Restriction>("restriction");
        QTest::addColumn<LogSteps>("steps");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<QByteArray>("log");
        const LogStep nothing;
        const QByteArray header = withCrLf({kHeader});
        const std::string line30(30, 'l');

        QTest::newRow("read-only file")
            << nothing << Restriction::Unprivileged
            << LogSteps{createAndHeader(), shell([] { return chmod("log.csv", 0444); }), append(kLine)}
            << QStringList{"ok", "ok", "Access denied"} << header;
        QTest::newRow("read-only file made writable again")
            << nothing << Restriction::Unprivileged
            << LogSteps{createAndHeader(), shell([] { return chmod("log.csv", 0444); }), append("first"),
                        append("second"),  shell([] { return chmod("log.csv", 0644); }), append(kLine)}
            << QStringList{"ok", "ok", "Access denied", "Access denied", "ok", "ok"}
            << withCrLf({kHeader, "first", "second", kLine});
        QTest::newRow("working folder without write permission")
            << nothing << Restriction::Unprivileged
            << LogSteps{shell([] { return mkdir("locked", 0555) || chdir("locked"); }), createAndHeader(),
                        append(kLine)}
            << QStringList{"ok", "Access denied", "File not found"} << QByteArray(kNoFile);
        // Not our file: no lease can be had, so the line goes in unchecked.
        const LogStep logOfRootForAll = [](ReadingLogFile &log) {
            createAndHeader()(log);
            if (chmod("log.csv", 0666) != 0)
                throw std::runtime_error("chmod failed");
        };
        QTest::newRow("file of another user")
            << logOfRootForAll << Restriction::Unprivileged << LogSteps{append(kLine)} << QStringList{"ok"}
            << withCrLf({kHeader, kLine});
        QTest::newRow("too many open files at create")
            << nothing << Restriction::FewDescriptors << LogSteps{createAndHeader()}
            << QStringList{"Too many open files"} << QByteArray(kNoFile);
        QTest::newRow("too many open files at append")
            << createAndHeader() << Restriction::FewDescriptors << LogSteps{append(kLine)}
            << QStringList{"Too many open files"} << header;
        // 23 + 32 bytes fit the limit, the next line only in part: it is taken back.
        QTest::newRow("file-size limit within a line")
            << createAndHeader() << Restriction::SmallFileSizeLimit
            << LogSteps{append(line30), append(line30)} << QStringList{"ok", "Disk Full"}
            << withCrLf({kHeader, QByteArray::fromStdString(line30)});
        // 23 + 39 + 2 bytes fill the limit exactly; the next write starts at
        // it, which raises the signal that would end the monitor.
        const std::string line39(39, 'l');
        QTest::newRow("file-size limit at the start of a line")
            << createAndHeader() << Restriction::SmallFileSizeLimit
            << LogSteps{append(line39), append(kLine), append(kLine)}
            << QStringList{"ok", "Disk Full", "Disk Full"}
            << withCrLf({kHeader, QByteArray::fromStdString(line39)});
        // A pipe in the log's place, its reader there at one write and gone at
        // the next: neither may end the program or wait for a reader.
        const auto reader = std::make_shared<int>(-1);
        QTest::newRow("replaced by a pipe whose reader comes and goes")
            << createAndHeader() << Restriction::None
            << LogSteps{shell([] { return unlink("log.csv") || mkfifo("log.csv", 0600); }), shell([reader] {
                            *reader = open("log.csv", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                            return *reader < 0 ? -1 : 0;
                        }),
                        append(kLine), shell([reader] { return close(*reader); }), append(kLine)}
            << QStringList{"ok", "ok", "Access denied", "ok", "Access denied"} << QByteArray(kNotAFile);
        QTest::newRow("full disk within a line")
            << nothing << Restriction::SmallFilesystem
            << LogSteps{createAndHeader(), shell(fillFilesystem), append(std::string(5000, 'x'))}
            << QStringList{"ok", "ok", "Disk Full"} << header;
        // The file is made, its header does not fit: the readings that
        // follow fail too until there is room, then the header comes first
        // and the reading that waited after it.
        QTest::newRow("full disk at the header")
            << nothing << Restriction::SmallFilesystem
            << LogSteps{shell(fillFilesystem), createWithFirstLine(),
                        append(kLine),         shell([] { return unlink("filler"); }),
                        append(kLine),         append(kLine)}
            << QStringList{"ok", "Disk Full", "Disk Full", "ok", "ok", "ok"}
            << withCrLf({kHeader, kLine, kLine, kLine});
#endif
    }

    void failuresUnderRestrictions()
    {
#ifdef Q_OS_WIN
        QSKIP("the restricted child is a forked process with POSIX limits (another user, descriptor and "
              "file-size limits, a tiny tmpfs)");
#else
        QFETCH(LogStep, prepare);
        QFETCH(Restriction, restriction);
        QFETCH(LogSteps, steps);
        QFETCH(QStringList, outcomes);
        QFETCH(QByteArray, log);
        const ChildReport report = runRestricted(prepare, restriction, steps);
        if (!report.skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("not possible here: ") + report.skipReason));
        QCOMPARE(report.outcomes, outcomes);
        QCOMPARE(report.descriptorsAfter, report.descriptorsBefore);
        QCOMPARE(report.log, log);
#endif
    }
};

QTEST_GUILESS_MAIN(ReadingLogFileTest)
#include "tst_readinglogfile.moc"
