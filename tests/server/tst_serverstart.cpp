// Starting the server: a value it cannot use or a port it cannot have stops
// the monitor before any window or log exists (another monitor's port too);
// --help and --version answer and exit.

#include "discoveryquery.h"
#include "noxelversion.h"
#include "privatenetwork.h"
#include "station.h"

#include <memory>

#include <QTcpServer>

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QStringList files;
};

Run runMonitor(const QStringList &arguments)
{
    QTemporaryDir folder;
    QProcess monitor;
    monitor.setWorkingDirectory(folder.path());
    monitor.start(builtProgram(QStringLiteral("src/app/noxel-zenitor")), arguments);
    Run run;
    if (!monitor.waitForFinished(15000)) {
        monitor.kill();
        monitor.waitForFinished();
        return run;
    }
    run.exitCode = monitor.exitCode();
    run.out = monitor.readAllStandardOutput();
    run.err = monitor.readAllStandardError();
    run.files = QDir(folder.path()).entryList(QDir::Files);
    return run;
}

} // namespace

class ServerStartTest : public QObject
{
    Q_OBJECT

private slots:
    void refusesToStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a port") << QStringList{"--serve=http"} << "bad --serve value \"http\"";
        QTest::newRow("port too large") << QStringList{"--serve=65536"} << "bad --serve value";
        QTest::newRow("no value") << QStringList{"--serve="} << "bad --serve value";
        QTest::newRow("no value at all") << QStringList{"--serve"} << "bad --serve value";
        QTest::newRow("host name") << QStringList{"--serve=localhost:8080"} << "bad --serve value";
        QTest::newRow("address of no interface here")
            << QStringList{"--serve=192.0.2.1:0"} << "cannot listen on";
    }

    void refusesToStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run run = runMonitor(arguments);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        QVERIFY2(run.files.isEmpty(), qPrintable(run.files.join(' '))); // no log
    }

    void portInUse()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        const Run run = runMonitor({"--serve=" + QString::number(taken.serverPort())});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("cannot listen on 127.0.0.1:"), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(run.files.isEmpty());
    }

    // A second monitor on the port of one that serves is refused, and the
    // first goes on answering alone.
    void portOfAnotherMonitor()
    {
        Station first;
        QVERIFY(first.isServing(1));
        const QString port = QString::number(first.port());
        const Run second = runMonitor({"--serve=" + port});
        QCOMPARE(second.exitCode, 2);
        QVERIFY2(second.err.contains("cannot listen on 127.0.0.1:" + port.toUtf8() + ": "),
                 second.err.constData());
        QCOMPARE(second.err.count('\n'), 1);
        QVERIFY(second.files.isEmpty());
        const QString meter = QString::fromStdString(first.meter().portPath());
        for (int i = 0; i < 6; ++i)
            QCOMPARE(first.state().value("port").toString(), meter);
    }

    // Monitors on ports of their own share the discovery port: each one that
    // answers names its own port, and the other answers once it has gone.
    void discoveryShared()
    {
        auto first = std::make_unique<Station>();
        auto second = std::make_unique<Station>();
        QVERIFY(first->isServing(1) && second->isServing(1));
        QVERIFY(first->port() != second->port());
        const auto discoveredPort = [] {
            return QJsonDocument::fromJson(discover("alpacadiscovery1", 5000))
                .object()
                .value("AlpacaPort")
                .toInt();
        };
        const int answered = discoveredPort();
        QVERIFY2(answered == first->port() || answered == second->port(),
                 qPrintable(QString::number(answered)));
        const int remaining = answered == first->port() ? second->port() : first->port();
        (answered == first->port() ? first : second).reset();
        QCOMPARE(discoveredPort(), remaining);
    }

    void helpAndVersion_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("text");
        QTest::newRow("help") << "--help"
                              << "--serve=";
        QTest::newRow("version") << "--version"
                                 << "noxel-zenitor " NOXEL_VERSION "\n";
    }

    void helpAndVersion()
    {
        QFETCH(QString, option);
        QFETCH(QString, text);
        const Run run = runMonitor({option, "--serve=bad"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(text.toUtf8()), run.out.constData());
        QVERIFY(run.err.isEmpty());
        QVERIFY(run.files.isEmpty());
    }

    // A misspelt long option is ignored, as any unknown argument is, and
    // named on standard error; the monitor runs as it would without it.
    void misspeltOptionsNamed()
    {
        Station station(Scenario::Steady, {"--serv=18130", "--cloud-alarms"});
        QVERIFY(station.waitForReadings(1));
        QVERIFY(!station.state().value("cloudAlarmTicked").toBool());
        const QByteArray err = station.monitor().readAllStandardError();
        QVERIFY2(
            err.contains("noxel-zenitor: ignoring unknown option \"--serv=18130\" (did you mean --serve?)\n"),
            err.constData());
        QVERIFY2(err.contains("noxel-zenitor: ignoring unknown option \"--cloud-alarms\" (did you mean "
                              "--cloud-alarm?)\n"),
                 err.constData());
    }

    void alarmsTickedAtStart()
    {
        Station station(Scenario::Steady, {"--cloud-alarm", "--clear-alarm", "-u=99"});
        QVERIFY(station.waitForReadings(1));
        const QJsonObject state = station.state();
        QVERIFY(state.value("cloudAlarmTicked").toBool());
        QVERIFY(state.value("clearAlarmTicked").toBool());
    }
};

int main(int argc, char **argv)
{
    // Its monitors share discovery's port, 32227, which every monitor of a
    // test run at the same time binds too: as root the test has a network,
    // and so a port 32227, of its own. Before any thread exists.
    QTemporaryDir names;
    enterPrivateNetwork(names.path().toStdString());
    QCoreApplication app(argc, argv);
    ServerStartTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_serverstart.moc"
