// The reading log on real files in a temporary working folder: the bytes it
// writes, the names it picks, every failure the observer can meet, each with
// the message shown and nothing left open, and the refusal to write anywhere
// but into the file the run created.

#include "clocks.h"
#include "readinglogfile.h"
#include "restrictedchild.h"
#include "runerror.h"
#include "timestamp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Lines = QList<QByteArray>;
using Preparation = std::function<void()>;
Q_DECLARE_METATYPE(Preparation)
Q_DECLARE_METATYPE(LogStep)
Q_DECLARE_METATYPE(LogSteps)
Q_DECLARE_METATYPE(Restriction)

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

QString failureOf(const std::function<void()> &operation)
{
    try {
        operation();
        return QString();
    } catch (const RunError &error) {
        return QString::fromUtf8(error.what());
    }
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

// What the main window does at start; returns the failure, if any.
QString createWithHeader(ReadingLogFile &log, const std::string &name = "log.csv")
{
    return failureOf([&] {
        log.create(named(name));
        log.appendLine(kHeader);
    });
}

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

} // namespace

class ReadingLogFileTest : public QObject
{
    Q_OBJECT

    QString previousFolder_;
    std::unique_ptr<QTemporaryDir> folder_;

private slots:
    void init()
    {
        previousFolder_ = QDir::currentPath();
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        QVERIFY(QDir::setCurrent(folder_->path()));
    }

    void cleanup()
    {
        QDir::setCurrent(previousFolder_);
        folder_.reset();
    }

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
        const int descriptors = openDescriptors();
        ReadingLogFile log;
        QCOMPARE(failureOf([&] { log.create(clockName); }), QString());
        QVERIFY(log.fileName().find('/') == std::string::npos);
        QCOMPARE(contentsOf(log.fileName()), QByteArray(""));
        for (const QByteArray &line : lines)
            QCOMPARE(failureOf([&] { log.appendLine(line.toStdString()); }), QString());
        QCOMPARE(contentsOf(log.fileName()), withCrLf(lines));
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{QString::fromStdString(log.fileName())});
        QCOMPARE(openDescriptors(), descriptors);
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
        QTest::newRow("still taken after the retries") << 9 << "Unknown Run-Time error : 017"
                                                       << "name3.csv";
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
        const int descriptors = openDescriptors();
        ReadingLogFile log;
        QCOMPARE(failureOf([&] { log.create(makeName); }), failure);

        QCOMPARE(QString::fromStdString(log.fileName()), boundName);
        for (qsizetype i = 1; i < callSeconds.size(); ++i)
            QVERIFY2(callSeconds[i] > callSeconds[i - 1], "a new name is asked for only in a later second");
        for (int i = 0; i < takenNames; ++i)
            QCOMPARE(contentsOf("name" + std::to_string(i) + ".csv"), earlierRun);
        if (failure.isEmpty())
            QCOMPARE(contentsOf(log.fileName()), QByteArray(""));
        QCOMPARE(openDescriptors(), descriptors);
    }

    void createFailures_data()
    {
        QTest::addColumn<Preparation>("prepare");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("laterAppend");
        const Preparation nothing = [] {};
        const QString invalid = QStringLiteral("Invalid filename");

        QTest::newRow("folder on the way missing")
            << nothing << "missing/log.csv" << invalid << "File not found";
        QTest::newRow("working folder deleted") << Preparation([] {
            QVERIFY(QDir().mkdir(QStringLiteral("gone")));
            QVERIFY(QDir::setCurrent(QStringLiteral("gone")));
            QVERIFY(QDir(QStringLiteral("..")).rmdir(QStringLiteral("gone")));
        }) << "log.csv" << invalid << "File not found";
        QTest::newRow("folder on the way is a file")
            << Preparation([] { writeFile("plain.csv", "x"); }) << "plain.csv/log.csv" << invalid << invalid;
        QTest::newRow("folder on the way loops") << Preparation([] { QVERIFY(symlink("loop", "loop") == 0); })
                                                 << "loop/log.csv" << invalid << invalid;
        QTest::newRow("name too long")
            << nothing << QString(300, QLatin1Char('x')) + ".csv" << invalid << invalid;
    }

    // The log stays bound to its name when creation fails, and each later
    // reading fails at its open.
    void createFailures()
    {
        QFETCH(Preparation, prepare);
        QFETCH(QString, name);
        QFETCH(QString, failure);
        QFETCH(QString, laterAppend);
        prepare();
        const int descriptors = openDescriptors();
        ReadingLogFile log;
        QCOMPARE(failureOf([&] { log.create(named(name.toStdString())); }), failure);
        QCOMPARE(QString::fromStdString(log.fileName()), name);
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), laterAppend);
        QCOMPARE(openDescriptors(), descriptors);
    }

    void appendFailures_data()
    {
        QTest::addColumn<Preparation>("spoil");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QByteArray>("afterwards");
        const auto removeLog = [] { QVERIFY(QFile::remove(QStringLiteral("log.csv"))); };

        QTest::newRow("deleted") << Preparation(removeLog) << "File not found" << QByteArray(kNoFile);
        QTest::newRow("replaced by a folder") << Preparation([=] {
            removeLog();
            QVERIFY(QDir().mkdir(QStringLiteral("log.csv")));
        }) << "Access denied" << QByteArray(kNotAFile);
        // Not the file the run created, so no byte may go there.
        const QString notOurs = QStringLiteral("Access denied");
        QTest::newRow("replaced by a pipe nobody reads") << Preparation([=] {
            removeLog();
            QVERIFY(mkfifo("log.csv", 0600) == 0);
        }) << notOurs << QByteArray(kNotAFile);
        QTest::newRow("linked to a full device") << Preparation([=] {
            removeLog();
            QVERIFY(symlink("/dev/full", "log.csv") == 0);
        }) << notOurs << QByteArray(kNotAFile);
        QTest::newRow("swapped for a link to another file") << Preparation([] {
            QVERIFY(QFile::rename(QStringLiteral("log.csv"), QStringLiteral("log.orig")));
            writeFile("decoy", "decoy\n");
            QVERIFY(symlink("decoy", "log.csv") == 0);
        }) << notOurs << QByteArray("decoy\n");
        QTest::newRow("swapped for a link to nowhere") << Preparation([] {
            QVERIFY(QFile::rename(QStringLiteral("log.csv"), QStringLiteral("log.orig")));
            QVERIFY(symlink("nowhere", "log.csv") == 0);
        }) << notOurs << QByteArray(kNoFile);
        QTest::newRow("swapped for a hard link to another file") << Preparation([=] {
            removeLog();
            writeFile("other", "other\n");
            QVERIFY(link("other", "log.csv") == 0);
        }) << notOurs << QByteArray("other\n");
        QTest::newRow("swapped for a copy of itself") << Preparation([] {
            QVERIFY(QFile::rename(QStringLiteral("log.csv"), QStringLiteral("log.orig")));
            QVERIFY(QFile::copy(QStringLiteral("log.orig"), QStringLiteral("log.csv")));
        }) << notOurs << withCrLf({kHeader});
    }

    // A failure lasts as long as its cause; a deleted log is never re-created.
    void appendFailures()
    {
        QFETCH(Preparation, spoil);
        QFETCH(QString, failure);
        QFETCH(QByteArray, afterwards);
        ReadingLogFile log;
        QCOMPARE(createWithHeader(log), QString());
        spoil();
        const int descriptors = openDescriptors();
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), failure);
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), failure);
        QCOMPARE(openDescriptors(), descriptors);
        QCOMPARE(contentsOf(log.fileName()), afterwards);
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
            QVERIFY(link("aside.csv", "log.csv") == 0);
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
        QTest::addColumn<bool>("targetsExist");
        QTest::newRow("links to files") << true;
        QTest::newRow("links to nowhere") << false;
    }

    void linksUnderTheComingNames()
    {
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
            QVERIFY(symlink(target.c_str(), name.c_str()) == 0);
        }

        ReadingLogFile run;
        QCOMPARE(failureOf([&] { run.create(clockName); }), QStringLiteral("Unknown Run-Time error : 017"));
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

        const int descriptors = openDescriptors();
        QCOMPARE(failureOf([&] { log.appendLine("while held"); }), failure);
        QCOMPARE(openDescriptors(), descriptors);
        const QByteArray whileHeld =
            failure.isEmpty() ? withCrLf({kHeader, "while held"}) : withCrLf({kHeader});
        QCOMPARE(contentsOf(log.fileName()), whileHeld);

        program.kill();
        QVERIFY(program.waitForFinished());
        QCOMPARE(failureOf([&] { log.appendLine(kLine); }), QString());
        QCOMPARE(contentsOf(log.fileName()), whileHeld + withCrLf({kLine}));
    }

    // A program that opens the log while a line is being written waits for
    // the write; it must not end this program (a broken lease signals us).
    void openedByAnotherProgramDuringWrites()
    {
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
    }

    void failuresUnderRestrictions_data()
    {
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
        // follow fail too until there is room, then the header comes first.
        QTest::newRow("full disk at the header")
            << nothing << Restriction::SmallFilesystem
            << LogSteps{shell(fillFilesystem), createWithFirstLine(),
                        append(kLine),         shell([] { return unlink("filler"); }),
                        append(kLine),         append(kLine)}
            << QStringList{"ok", "Disk Full", "Disk Full", "ok", "ok", "ok"}
            << withCrLf({kHeader, kLine, kLine});
    }

    void failuresUnderRestrictions()
    {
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
    }
};

QTEST_GUILESS_MAIN(ReadingLogFileTest)
#include "tst_readinglogfile.moc"
