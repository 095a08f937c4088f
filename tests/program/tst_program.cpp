// The installed program as an observer runs it: the real executables, the
// simulated meter in its own process, a real X server for the error box.

#include "metersimulator.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the built monitor as a process of its own and judges it from outside, by its log, its
// windows and its exit code. One test feeds it from the simulator through a link in a temporary
// folder; the other starts it in a deleted folder on a private X server and answers the error box
// by key. Programs are looked up under the folder that NOXEL_BUILD_DIR names.
QString builtProgram(const QString &relativePath)
{
    return QDir(qEnvironmentVariable("NOXEL_BUILD_DIR")).filePath(relativePath);
}

// A private X server for one test.
class XServer
{
public:
    // With -displayfd, Xvfb picks a free display and prints its number, so "99" becomes ":99".
    // Without Xvfb, or with no answer in 10 seconds, display_ stays empty, which callers must
    // check.
    XServer()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return;
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        server_.start();
        if (server_.waitForReadyRead(10000))
            display_ = ":" + QString::fromLatin1(server_.readLine().trimmed());
    }
    ~XServer()
    {
        server_.terminate();
        server_.waitForFinished();
    }
    QString display() const { return display_; }

    // The id of a top-level window with exactly this title, waiting for it.
    QString findWindow(const QString &title) const
    {
        // --sync blocks until the window exists, so the wait below sets the time limit; past it
        // the result is empty. The title is escaped and anchored because --name takes a pattern.
        QProcess search;
        search.setProcessEnvironment(environment());
        search.start("xdotool",
                     {"search", "--sync", "--name", "^" + QRegularExpression::escape(title) + "$"});
        if (!search.waitForFinished(15000))
            return {};
        return QString::fromLatin1(search.readAllStandardOutput()).split('\n').value(0).trimmed();
    }

    // No window manager is started on this server, so the window is given the focus before the key
    // is sent.
    bool pressKey(const QString &window, const QString &key) const
    {
        QProcess focus;
        focus.setProcessEnvironment(environment());
        focus.start("xdotool", {"windowfocus", "--sync", window, "key", key});
        return focus.waitForFinished(15000);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A platform such as offscreen, inherited from the test run, would keep the windows off
        // this server.
        env.remove("QT_QPA_PLATFORM");
        env.insert("DISPLAY", display_);
        return env;
    }

private:
    QProcess server_;
    QString display_;
};

// A file that cannot be opened reads as empty, so the log can be polled before it exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString onlyLogIn(const QString &folder)
{
    const QStringList logs = QDir(folder).entryList({"*.csv"}, QDir::Files);
    return logs.size() == 1 ? QDir(folder).filePath(logs.first()) : QString();
}

} // namespace

class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void monitorsTheSimulatorAndLogsEveryTick()
    {
        QTemporaryDir folder;
        const QString link = folder.filePath("meter");
        QProcess meter;
        meter.start(builtProgram("sim/noxel-meter-sim"), {"--scenario=clouds", "--link=" + link});
        QVERIFY(meter.waitForReadyRead(10000));
        QCOMPARE(QString::fromLatin1(meter.readLine().trimmed()), link);

        QProcess monitor;
        monitor.setWorkingDirectory(folder.path());
        monitor.start(builtProgram("src/app/noxel-zenitor"), {"-c=" + link, "-x=ignored"});
        QVERIFY(monitor.waitForStarted());
        // The start-up cycle and at least one tick.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(onlyLogIn(folder.path())).count("\r\n") >= 3, 15000);
        // The monitor is stopped before the meter, so that it does not lose its meter while still
        // logging.
        monitor.terminate();
        monitor.waitForFinished();
        meter.terminate();
        meter.waitForFinished();

        const QString log = onlyLogIn(folder.path());
        QVERIFY(QRegularExpression("^\\d{14}\\.csv$").match(QFileInfo(log).fileName()).hasMatch());
        const QList<QByteArray> lines = readAll(log).split('\n');
        QCOMPARE(lines.first(), "Date Time, mpsas, CSF\r");
        const QRegularExpression logLine(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d+\\.\\d\\d,\\d+\\.\\d\\d\r$");
        // The last line end leaves an empty piece after it: three lines split into four pieces,
        // and mid(1, 2) keeps the two readings.
        for (const QByteArray &line : lines.mid(1, lines.size() - 2))
            QVERIFY2(logLine.match(QString::fromLatin1(line)).hasMatch(), line.constData());
        QVERIFY(lines.last().isEmpty());
    }

    void errorBoxAtStartUp_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("windowComesUp");
        QTest::newRow("OK carries on") << "Return" << true;
        QTest::newRow("Cancel ends the program with exit code 0") << "Escape" << false;
    }

    void errorBoxAtStartUp()
    {
        QFETCH(QString, key);
        QFETCH(bool, windowComesUp);
        XServer x;
        if (x.display().isEmpty())
            QSKIP("Xvfb is not installed");

        // A working folder that is gone: the log cannot be created.
        QTemporaryDir parent;
        const QString gone = parent.filePath("gone");
        QDir().mkdir(gone);
        QProcess monitor;
        monitor.setProcessEnvironment(x.environment());
        monitor.setWorkingDirectory(gone);
        // The folder must exist when the shell starts in it, and is removed before the program
        // runs. exec puts the program in the shell's place, so terminate() and the exit code below
        // concern the program itself. Its path arrives as $0.
        monitor.start("sh", {"-c", "rmdir \"$PWD\" && exec \"$0\" -c=/nonexistent",
                             builtProgram("src/app/noxel-zenitor")});
        QVERIFY(monitor.waitForStarted());

        const QString box = x.findWindow("noxel-zenitor");
        QVERIFY(!box.isEmpty());
        QVERIFY(x.pressKey(box, key));
        // Only after Return must the program be told to end; after Escape it has to end by itself,
        // and NormalExit keeps a crash from passing for that.
        if (windowComesUp) {
            QVERIFY(!x.findWindow("Noxel Zenitor").isEmpty());
            monitor.terminate();
            QVERIFY(monitor.waitForFinished(10000));
        } else {
            QVERIFY(monitor.waitForFinished(10000));
            QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
            QCOMPARE(monitor.exitCode(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
