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

// How long a step may take before the test calls it a hang. Not a timing:
// a loaded or emulated machine can take many seconds to start a Qt program,
// map a window or write the start-up cycle, and a step that finishes early
// ends the wait at once.
constexpr int kHangBoundMs = 120000;

// The path is resolved against NOXEL_BUILD_DIR at each call. The variable needs an absolute path,
// because the tests start the monitor from another working directory.
QString builtProgram(const QString &relativePath)
{
    return QDir(qEnvironmentVariable("NOXEL_BUILD_DIR")).filePath(relativePath);
}

// A private X server for one test.
class XServer
{
public:
    // Leaves the display name empty when Xvfb is not found or prints nothing within the bound;
    // callers test for that before they use the server.
    XServer()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return;
        server_.setProgram(QStringLiteral("Xvfb"));
        // With -displayfd 1 the server picks a free display number itself and writes it to
        // standard output once it accepts clients. The one read therefore gives both the number
        // and the sign that it is ready: a line "99" becomes ":99".
        server_.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        server_.start();
        if (server_.waitForReadyRead(kHangBoundMs))
            display_ = ":" + QString::fromLatin1(server_.readLine().trimmed());
    }
    // If the server was never started, both calls return at once. Otherwise the wait lets it shut
    // down before its QProcess is destroyed.
    ~XServer()
    {
        server_.terminate();
        server_.waitForFinished(kHangBoundMs);
    }
    QString display() const { return display_; }

    // The id of a top-level window with exactly this title, waiting for it.
    QString findWindow(const QString &title) const
    {
        QProcess search;
        search.setProcessEnvironment(environment());
        // xdotool takes the name as a regular expression, so the title is escaped, and anchored to
        // keep longer titles from matching. --sync blocks until such a window exists.
        search.start("xdotool",
                     {"search", "--sync", "--name", "^" + QRegularExpression::escape(title) + "$"});
        if (!search.waitForFinished(kHangBoundMs))
            return {};
        // xdotool prints one id per line and the first is taken. Empty output gives an empty
        // string, the same answer as a timeout.
        return QString::fromLatin1(search.readAllStandardOutput()).split('\n').value(0).trimmed();
    }

    // No window manager runs on the private server to hand out focus, so the window is focused
    // explicitly, and --sync holds the key back until that has happened.
    bool pressKey(const QString &window, const QString &key) const
    {
        QProcess focus;
        focus.setProcessEnvironment(environment());
        focus.start("xdotool", {"windowfocus", "--sync", window, "key", key});
        return focus.waitForFinished(kHangBoundMs);
    }

    // An inherited QT_QPA_PLATFORM, such as offscreen, would keep the program's windows off this
    // server, where xdotool could not find them.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("DISPLAY", display_);
        return env;
    }

private:
    QProcess server_;
    QString display_;
};

// A file that cannot be opened reads as empty, so a polling loop can count line ends before the
// log exists and simply gets 0.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives a path only if the folder holds exactly one log. None or several give an empty string, so
// a second log makes the waits and checks built on this fail.
QString onlyLogIn(const QString &folder)
{
    const QStringList logs = QDir(folder).entryList({"*.csv"}, QDir::Files);
    return logs.size() == 1 ? QDir(folder).filePath(logs.first()) : QString();
}

} // namespace

// The tests with a meter share one order: start the simulator, wait for its first output line,
// start the monitor, then poll its log until enough lines are there. Line ends are counted, header
// included, so 3 means the header and two readings.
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
        QVERIFY(meter.waitForReadyRead(kHangBoundMs));
        QCOMPARE(QString::fromLatin1(meter.readLine().trimmed()), link);

        QProcess monitor;
        monitor.setWorkingDirectory(folder.path());
        // The unknown option -x must not stop the program from starting and logging.
        monitor.start(builtProgram("src/app/noxel-zenitor"), {"-c=" + link, "-x=ignored"});
        QVERIFY(monitor.waitForStarted());
        // The start-up cycle and at least one tick.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(onlyLogIn(folder.path())).count("\r\n") >= 3, kHangBoundMs);
        // terminate() only asks the process to end; after the wait the log no longer grows and can
        // be checked as a whole.
        monitor.terminate();
        monitor.waitForFinished();
        meter.terminate();
        meter.waitForFinished();

        const QString log = onlyLogIn(folder.path());
        QVERIFY(QRegularExpression("^\\d{14}\\.csv$").match(QFileInfo(log).fileName()).hasMatch());
        // Splitting at the line feed leaves the carriage return on each line and an empty piece
        // after the last one. Three line ends give four pieces, and mid(1, 2) then picks the two
        // readings between header and tail.
        const QList<QByteArray> lines = readAll(log).split('\n');
        QCOMPARE(lines.first(), "Date Time, mpsas, CSF\r");
        const QRegularExpression logLine(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d+\\.\\d\\d,\\d+\\.\\d\\d\r$");
        for (const QByteArray &line : lines.mid(1, lines.size() - 2))
            QVERIFY2(logLine.match(QString::fromLatin1(line)).hasMatch(), line.constData());
        // An empty last piece shows that the log ends with a complete line even though the program
        // was terminated.
        QVERIFY(lines.last().isEmpty());
    }

    // A network meter is held only for each exchange, so two monitors on
    // one bridge take turns and both log every tick; the meter answers
    // each of their requests.
    void twoMonitorsShareANetworkMeter()
    {
        QProcess meter;
        // Port 0 lets the system choose a free port, so the real endpoint is known only from the
        // line the simulator prints.
        meter.start(builtProgram("sim/noxel-meter-sim"), {"--tcp=127.0.0.1:0", "--scenario=steady"});
        QVERIFY(meter.waitForReadyRead(kHangBoundMs));
        const QString endpoint = QString::fromLatin1(meter.readLine().trimmed());
        QVERIFY2(QRegularExpression("^127\\.0\\.0\\.1:\\d+$").match(endpoint).hasMatch(),
                 qPrintable(endpoint));

        // Separate folders keep one log in each, as onlyLogIn requires.
        QTemporaryDir folders[2];
        QProcess monitors[2];
        for (int i = 0; i < 2; ++i) {
            monitors[i].setWorkingDirectory(folders[i].path());
            monitors[i].start(builtProgram("src/app/noxel-zenitor"), {"-c=" + endpoint});
            QVERIFY(monitors[i].waitForStarted());
        }
        for (QTemporaryDir &folder : folders)
            QTRY_VERIFY_WITH_TIMEOUT(readAll(onlyLogIn(folder.path())).count("\r\n") >= 4, kHangBoundMs);
        for (QProcess &monitor : monitors) {
            monitor.terminate();
            monitor.waitForFinished();
        }
        meter.terminate();
        meter.waitForFinished();
        // The first value must lie between 21.00 and 21.99 in both logs, so a reply mixed up
        // between the two monitors would show here.
        const QRegularExpression logLine(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,21\\.\\d\\d,\\d+\\.\\d\\d\r$");
        for (QTemporaryDir &folder : folders) {
            const QList<QByteArray> lines = readAll(onlyLogIn(folder.path())).split('\n');
            for (const QByteArray &line : lines.mid(1, lines.size() - 2))
                QVERIFY2(logLine.match(QString::fromLatin1(line)).hasMatch(), line.constData());
        }
    }

    // Qt's own options are not handed to Qt, and under a decimal-comma
    // region the meter's point still reads as a point.
    void regionAndQtOptions_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("lineValues");
        // Here the comma is both the decimal mark and the column separator, so a line's values
        // look like "21,05,0,98".
        QTest::newRow("decimal comma region") << "de_DE.UTF-8" << QStringList{} << "\\d+,\\d\\d,\\d+,\\d\\d";
        // If Qt received these arguments, the unknown platform name would end the program at
        // start-up.
        QTest::newRow("Qt's options are ignored")
            << "C.UTF-8" << QStringList{"-platform", "bogus", "-reverse", "-style=bogus"}
            << "\\d+\\.\\d\\d,\\d+\\.\\d\\d";
    }

    void regionAndQtOptions()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, arguments);
        QFETCH(QString, lineValues);
        QTemporaryDir folder;
        const QString link = folder.filePath("meter");
        QProcess meter;
        meter.start(builtProgram("sim/noxel-meter-sim"), {"--scenario=steady", "--link=" + link});
        QVERIFY(meter.waitForReadyRead(kHangBoundMs));

        QProcess monitor;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides LANG and the other LC_ variables, whatever the test machine has set.
        env.insert("LC_ALL", locale);
        monitor.setProcessEnvironment(env);
        monitor.setWorkingDirectory(folder.path());
        monitor.start(builtProgram("src/app/noxel-zenitor"), QStringList{"-c=" + link} + arguments);
        QVERIFY(monitor.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(readAll(onlyLogIn(folder.path())).count("\r\n") >= 2, kHangBoundMs);
        QCOMPARE(monitor.state(), QProcess::Running);
        monitor.terminate();
        monitor.waitForFinished();
        meter.terminate();
        meter.waitForFinished();

        const QList<QByteArray> lines = readAll(onlyLogIn(folder.path())).split('\n');
        const QRegularExpression logLine("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d," + lineValues + "\r$");
        for (const QByteArray &line : lines.mid(1, lines.size() - 2)) {
            QVERIFY2(logLine.match(QString::fromLatin1(line)).hasMatch(), line.constData());
            // A reading of zero would mean that the number was not understood. The trailing comma
            // limits the check to the first value; a CSF of zero ends in a carriage return and
            // passes.
            QVERIFY2(!line.contains(",0,00,") && !line.contains(",0.00,"), line.constData());
        }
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
        // Declared before the monitor, so it is destroyed after it and the display outlives its
        // client.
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
        // A process cannot be started in a missing folder, so the shell starts there, removes the
        // folder and then becomes the program. The argument after the script is its $0, and exec
        // keeps the process, so state and exit code are the program's own.
        monitor.start("sh", {"-c", "rmdir \"$PWD\" && exec \"$0\" -c=/nonexistent",
                             builtProgram("src/app/noxel-zenitor")});
        QVERIFY(monitor.waitForStarted());

        const QString box = x.findWindow("noxel-zenitor");
        QVERIFY(!box.isEmpty());
        QVERIFY(x.pressKey(box, key));
        if (windowComesUp) {
            QVERIFY(!x.findWindow("Noxel Zenitor").isEmpty());
            // The pause catches a program that shows its window and then quits.
            QTest::qWait(500);
            QCOMPARE(monitor.state(), QProcess::Running);
            monitor.terminate();
            QVERIFY(monitor.waitForFinished(kHangBoundMs));
        } else {
            // Nothing terminates the program here; it has to end by itself after the key. The exit
            // code is meaningful only after a normal exit, hence the order of the checks.
            QVERIFY(monitor.waitForFinished(kHangBoundMs));
            QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
            QCOMPARE(monitor.exitCode(), 0);
        }
    }
};

// The test needs an application object but no GUI, since the windows belong to the child process.
QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
