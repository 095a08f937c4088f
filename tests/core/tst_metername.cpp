// Which names in the port box are a network meter, and which a serial port,
// and how a host and port are written back.

#include "metername.h"

#include <QtTest>

// Runs a table of names through the classification, then checks that written addresses can be
// parsed again.
class MeterNameTest : public QObject
{
    Q_OBJECT

private slots:
    void classify_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        const int serial = int(MeterName::Kind::Serial);
        const int network = int(MeterName::Kind::Network);
        const int bad = int(MeterName::Kind::BadNetworkName);

        QTest::newRow("COM7") << "COM7" << serial << "" << 0;
        QTest::newRow("com12") << "com12" << serial << "" << 0;
        QTest::newRow("bare device") << "ttyUSB0" << serial << "" << 0;
        QTest::newRow("device path") << "/dev/ttyUSB0" << serial << "" << 0;
        QTest::newRow("stable name") << "/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00-port0" << serial << ""
                                     << 0;
        // It ends in no port number, but it has colons followed by digits; a slash in front marks
        // a path, which stays serial.
        QTest::newRow("by-path, colons and digits")
            << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0" << serial << "" << 0;
        QTest::newRow("a path ending in :digits") << "/dev/tty:1" << serial << "" << 0;
        QTest::newRow("Windows device path") << "\\\\.\\COM4" << serial << "" << 0;
        QTest::newRow("COM7 with a colon, no port") << "COM7:" << serial << "" << 0;
        QTest::newRow("empty") << "" << serial << "" << 0;
        QTest::newRow("port out of range") << "meter:70000" << serial << "" << 0;
        // The last group could be a port or part of the address, so an IPv6 address needs brackets
        // to count as a network name.
        QTest::newRow("bare IPv6 without brackets") << "::1:10001" << serial << "" << 0;

        QTest::newRow("IPv4 and port") << "127.0.0.50:10001" << network << "127.0.0.50" << 10001;
        QTest::newRow("a name and port") << "meter.local:4001" << network << "meter.local" << 4001;
        // Compare "/dev/tty:1" above: without the path, a colon and a valid port are enough for a
        // network name.
        QTest::newRow("bare name ending in :digits") << "ttyX:1" << network << "ttyX" << 1;
        QTest::newRow("IPv6 and port") << "[::1]:10001" << network << "::1" << 10001;
        QTest::newRow("IPv6 alone") << "[::1]" << network << "::1" << 10001;
        QTest::newRow("tcp:// host") << "tcp://meter" << network << "meter" << 10001;
        QTest::newRow("tcp:// host and port") << "tcp://127.0.0.5:2000" << network << "127.0.0.5" << 2000;
        // The scheme is matched in either case and a single closing slash is dropped; anything
        // after the slash is refused, as in the last row.
        QTest::newRow("TCP:// with a slash") << "TCP://meter/" << network << "meter" << 10001;
        QTest::newRow("tcp:// IPv6") << "tcp://[::1]:5000" << network << "::1" << 5000;
        // The zone after the percent sign stays part of the host, while the brackets are taken
        // off.
        QTest::newRow("link-local with its zone")
            << "[fe80::1%eth0]:10001" << network << "fe80::1%eth0" << 10001;
        QTest::newRow("link-local, zone, no port")
            << "[fe80::1%enp3s0]" << network << "fe80::1%enp3s0" << 10001;
        QTest::newRow("tcp:// link-local with its zone")
            << "tcp://[fe80::1%eth0]" << network << "fe80::1%eth0" << 10001;
        QTest::newRow("tcp:// zone by number and port")
            << "tcp://[fe80::1%3]:4001" << network << "fe80::1%3" << 4001;
        QTest::newRow("a bad zone is no network name") << "[fe80::1%a b]:10001" << serial << "" << 0;
        // An empty zone is as bad as one with a blank in it; here the prefix turns the fault into
        // BadNetworkName.
        QTest::newRow("tcp:// a bad zone") << "tcp://[fe80::1%]" << bad << "" << 0;
        QTest::newRow("tcp:// alone") << "tcp://" << bad << "" << 0;
        QTest::newRow("tcp:// bad port") << "tcp://meter:0" << bad << "" << 0;
        QTest::newRow("tcp:// a path") << "tcp://meter/x" << bad << "" << 0;
    }

    void classify()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, host);
        QFETCH(int, port);
        const MeterName meter = classifyMeterName(name.toStdString());
        // The kind is compared as int because the table holds it so, which spares registering the
        // enum with Qt.
        QCOMPARE(int(meter.kind), kind);
        QCOMPARE(QString::fromStdString(meter.address.host), host);
        QCOMPARE(int(meter.address.port), port);
    }

    void describe()
    {
        QCOMPARE(describeHostAndPort({"127.0.0.1", 10001}), std::string("127.0.0.1:10001"));
        // Brackets are added only to a host with colons, so that the colon before the port stays
        // unambiguous.
        QCOMPARE(describeHostAndPort({"::1", 80}), std::string("[::1]:80"));
        QCOMPARE(hostWithBrackets("meter"), std::string("meter"));
        // What is written is read back.
        for (const HostAndPort &address :
             {HostAndPort{"::1", 1}, HostAndPort{"meter.local", 65535}, HostAndPort{"fe80::1%eth0", 10001}}) {
            // The three addresses cover both ends of the port range, 1 and 65535, and a zone,
            // which must survive the brackets being put on and taken off.
            const auto again = parseHostAndPort(describeHostAndPort(address));
            // Ends the test if the text was refused, before the optional is used below.
            QVERIFY(again);
            QCOMPARE(again->host, address.host);
            QCOMPARE(again->port, address.port);
        }
    }
};

QTEST_APPLESS_MAIN(MeterNameTest)
#include "tst_metername.moc"
