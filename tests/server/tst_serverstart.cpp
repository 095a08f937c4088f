// Starting the server: a value it cannot use or a port it cannot have stops
// the monitor before any window or log exists; --help and --version answer
// and exit.

#include "noxelversion.h"
#include "station.h"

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

    void alarmsTickedAtStart()
    {
        Station station(Scenario::Steady, {"--cloud-alarm", "--clear-alarm", "-u=99"});
        QVERIFY(station.waitForReadings(1));
        const QJsonObject state = station.state();
        QVERIFY(state.value("cloudAlarmTicked").toBool());
        QVERIFY(state.value("clearAlarmTicked").toBool());
    }
};

QTEST_GUILESS_MAIN(ServerStartTest)
#include "tst_serverstart.moc"
