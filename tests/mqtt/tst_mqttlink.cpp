// The MQTT link in this process: what the status bar says about the broker,
// the user name and password it logs in with, and a broker's name that a
// slow name server answers. When it may (as root), the test runs in a
// network of its own, with a name server of its own on its loopback.

#include "broker.h"
#include "brokernote.h"
#include "commandline.h"
#include "loopbacknameserver.h"
#include "mqttlink.h"
#include "privatenetwork.h"

#include <QApplication>

#include <sys/stat.h>

namespace {

// Far longer than a start may take.
constexpr int kNameServerWaitS = 30;

MqttSettings settingsFor(int port, std::optional<std::string> user = {},
                         std::optional<std::string> password = {})
{
    MqttSettings settings;
    settings.broker = {"127.0.0.1", static_cast<std::uint16_t>(port)};
    settings.user = std::move(user);
    settings.password = std::move(password);
    settings.nodeId = "noxel_zenitor_test";
    return settings;
}

} // namespace

class MqttLinkTest : public QObject
{
    Q_OBJECT

public:
    // Why the case with a name server cannot run; empty where it can.
    explicit MqttLinkTest(std::string namesProblem) : namesProblem_(std::move(namesProblem)) {}

private:
    const std::string namesProblem_;
    QTemporaryDir folder;

    // A file of one line longer than MQTT carries, without a line end.
    QString longLineFile()
    {
        const QString path = folder.filePath(QStringLiteral("long"));
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write(QByteArray(70000, 'x'));
        return path;
    }

    // A FIFO nobody writes to: opening it for reading would wait for ever.
    QString namedPipe()
    {
        const QString path = folder.filePath(QStringLiteral("fifo"));
        if (!QFile::exists(path))
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
        return path;
    }

private slots:
    void statusBarNote()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        SnapshotBoard board;
        MqttLink link(board, settingsFor(silent.serverPort()));
        BrokerNote note([&link] { return link.problem(); });
        QVERIFY(link.start().empty());
        QVERIFY(waitUntil([&] { return silent.hasPendingConnections(); }, 10000));
        note.refresh();
        QVERIFY(!note.isHidden());
        QVERIFY2(note.text().contains(QStringLiteral("unreachable")), qPrintable(note.text()));
        QVERIFY(note.text().contains(QString::number(silent.serverPort())));

        Broker broker;
        MqttLink reaching(board, settingsFor(broker.port()));
        BrokerNote fine([&reaching] { return reaching.problem(); });
        QVERIFY(reaching.start().empty());
        QVERIFY(waitUntil([&] { return fine.isHidden() && reaching.problem().empty(); }, 10000));
    }

    // The broker's name is looked up on the link's thread: the start does
    // not wait for a name server that takes its time, and its answer, when
    // it comes, reaches the broker.
    void brokerNameFromASlowNameServer()
    {
        if (!namesProblem_.empty())
            QSKIP(("a name server of the test's own needs a network of the test's own: " + namesProblem_)
                      .c_str());
        LoopbackNameServer nameServer;
        QVERIFY(nameServer.listening());
        Broker broker;
        MqttSettings settings = settingsFor(broker.port());
        settings.broker.host = "broker.test";
        SnapshotBoard board;
        MqttLink link(board, settings);
        QElapsedTimer started;
        started.start();
        QVERIFY(link.start().empty());
        // The resolver waits kNameServerWaitS for an answer; a start that
        // waited for it would come back only after that.
        QVERIFY2(started.elapsed() < kNameServerWaitS * 1000 / 2, QByteArray::number(started.elapsed()));
        QVERIFY(nameServer.questionWaits(10000));
        QVERIFY2(!link.problem().empty(), "connected without an answer");
        QVERIFY(
            waitUntil([&] { return nameServer.answerWithin(100) >= 0 && link.problem().empty(); }, 20000));
    }

    void userAndPassword_data()
    {
        QTest::addColumn<QString>("passwordLine"); // of the password file; "-" for the environment's
        QTest::addColumn<bool>("accepted");
        QTest::newRow("from the file") << "s3cret pass" << true;
        QTest::newRow("from a file with CR LF") << "s3cret pass\r" << true;
        QTest::newRow("from the environment") << "-" << true;
        QTest::newRow("wrong") << "guess" << false;
    }

    void userAndPassword()
    {
        QFETCH(QString, passwordLine);
        QFETCH(bool, accepted);
        const QString passwords = folder.filePath(QStringLiteral("passwords"));
        if (!QFile::exists(passwords))
            QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                                       {QStringLiteral("-b"), QStringLiteral("-c"), passwords,
                                        QStringLiteral("observer"), QStringLiteral("s3cret pass")}),
                     0);
        Broker broker(passwords);
        const QString passwordFile = folder.filePath(QStringLiteral("mine"));
        QFile file(passwordFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(passwordLine.toUtf8() + "\n");
        file.close();

        CommandLineOptions options;
        options.mqtt = broker.address().toStdString();
        options.mqttUser = "observer";
        if (passwordLine != QStringLiteral("-"))
            options.mqttPasswordFile = passwordFile.toStdString();
        std::string problem;
        std::optional<MqttSettings> settings = mqttSettings(options, std::string("s3cret pass"), problem);
        QVERIFY2(settings, problem.c_str());
        SnapshotBoard board;
        MqttLink link(board, std::move(*settings));
        QVERIFY(link.start().empty());
        if (accepted)
            QVERIFY2(waitUntil([&] { return link.problem().empty(); }, 10000), link.problem().c_str());
        else
            QVERIFY2(waitUntil([&] { return link.problem().find("refused") != std::string::npos; }, 10000),
                     link.problem().c_str());
    }

    void badSettings_data()
    {
        QTest::addColumn<QString>("broker");
        QTest::addColumn<QString>("passwordFile");
        QTest::addColumn<bool>("user");
        QTest::addColumn<QString>("problem");
        QTest::newRow("no host") << ""
                                 << "" << false << "bad --mqtt value";
        QTest::newRow("bad port") << "broker:99999"
                                  << "" << false << "bad --mqtt value";
        QTest::newRow("no password file") << "broker"
                                          << "/nonexistent/pw" << true << "cannot read the MQTT password";
        QTest::newRow("a password file without end") << "broker" << longLineFile() << true
                                                     << "cannot read the MQTT password from " + longLineFile()
                                                            + ": its first line is longer than 65535 bytes";
        QTest::newRow("a device")
            << "broker"
            << "/dev/zero" << true
            << "cannot read the MQTT password from /dev/zero: it is a device, not a regular file";
        QTest::newRow("a folder") << "broker" << folder.path() << true
                                  << "cannot read the MQTT password from " + folder.path()
                                         + ": it is a folder, not a regular file";
        QTest::newRow("a named pipe without a writer")
            << "broker" << namedPipe() << true
            << "cannot read the MQTT password from " + namedPipe()
                   + ": it is a named pipe (FIFO), not a regular file";
        QTest::newRow("a password without a user") << "broker"
                                                   << "" << false << "an MQTT password needs --mqtt-user";
    }

    void badSettings()
    {
        QFETCH(QString, broker);
        QFETCH(QString, passwordFile);
        QFETCH(bool, user);
        QFETCH(QString, problem);
        CommandLineOptions options;
        options.mqtt = broker.toStdString();
        if (!passwordFile.isEmpty())
            options.mqttPasswordFile = passwordFile.toStdString();
        if (user)
            options.mqttUser = "observer";
        std::string said;
        QVERIFY(!mqttSettings(options, std::string("from the environment"), said));
        QVERIFY2(QString::fromStdString(said).startsWith(problem), said.c_str());
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists; the name files stay for the whole run.
    QTemporaryDir names;
    const PrivateNetwork isolation =
        enterPrivateNetworkWithNames(names.path().toStdString(), "127.0.0.1 localhost\n", kNameServerWaitS);
    QApplication app(argc, argv);
    MqttLinkTest test(isolation.namesProblem);
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mqttlink.moc"
