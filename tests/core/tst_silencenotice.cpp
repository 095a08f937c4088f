/*
 * Checks the one-line notices for a meter that stays silent and a log that cannot be written.
 * silenceNotice goes from a count of cycles, the last reading's time, the port name and an
 * optional fault to a text or to nothing; the two others build the texts for a log that fails and
 * for readings that wait. The tables hold the complete wording, so a changed word or remedy in the
 * notices has to be changed here as well.
 */
#include "silencenotice.h"

#include <QtTest>

using Notice = std::optional<std::string>;
using Moment = std::optional<LocalDateTime>;

Q_DECLARE_METATYPE(Notice)
Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(RegionalSettings)

namespace QTest {
// The quotes keep an empty text apart from no notice at all. qstrdup copies before the joined
// string dies at the end of the statement, and Qt Test frees the copy.
template <> char *toString(const Notice &notice)
{
    return qstrdup(notice ? ("\"" + *notice + "\"").c_str() : "nothing");
}
} // namespace QTest

class SilenceNoticeTest : public QObject
{
    Q_OBJECT

private slots:
    // The notice starts with the third cycle without a reading, whether or not there was a reading
    // before. Two misses give an empty optional.
    void notice_data()
    {
        QTest::addColumn<int>("cycles");
        QTest::addColumn<Moment>("lastReading");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<Notice>("expected");

        const Moment evening = LocalDateTime{2024, 3, 5, 21, 7, 9};
        const Moment none;
        const RegionalSettings colon;
        // The members are decimal, thousands and time separator; the last is the one the notice
        // uses.
        const RegionalSettings dot{",", ".", "."};

        QTest::newRow("a reading this cycle") << 0 << evening << QByteArray("COM7") << colon << Notice{};
        QTest::newRow("two misses are no news") << 2 << evening << QByteArray("COM7") << colon << Notice{};
        QTest::newRow("three misses") << 3 << evening << QByteArray("/dev/ttyUSB0") << colon
                                      << Notice{"No reply from /dev/ttyUSB0 since 21:07:09"};
        // The number of cycles only decides whether there is a notice; it is not in the text.
        QTest::newRow("a whole night")
            << 20000 << evening << QByteArray("COM7") << colon << Notice{"No reply from COM7 since 21:07:09"};
        QTest::newRow("regional time separator")
            << 3 << evening << QByteArray("COM7") << dot << Notice{"No reply from COM7 since 21.07.09"};
        QTest::newRow("never a reading, two cycles") << 2 << none << QByteArray("COM7") << colon << Notice{};
        QTest::newRow("never a reading")
            << 3 << none << QByteArray("COM7") << colon << Notice{"No reply from COM7 yet"};
        QTest::newRow("empty port name")
            << 3 << none << QByteArray("") << colon << Notice{"No reply from an unnamed port yet"};
        // A time of all zeros is a real time and must not be taken for no reading; the date does
        // not appear.
        QTest::newRow("midnight") << 5 << Moment{LocalDateTime{2024, 3, 6, 0, 0, 0}} << QByteArray("COM7")
                                  << colon << Notice{"No reply from COM7 since 00:00:00"};
    }

    void notice()
    {
        QFETCH(int, cycles);
        QFETCH(Moment, lastReading);
        QFETCH(QByteArray, port);
        QFETCH(RegionalSettings, regional);
        QFETCH(Notice, expected);
        QCOMPARE(silenceNotice(cycles, lastReading, port.toStdString(), regional), expected);
    }

    void noticeSaysWhy_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("detail");
        QTest::addColumn<QByteArray>("expected");

        // The kind travels through the table as an int, and noticeSaysWhy casts it back. why
        // starts with its own colon, because it is put directly behind the time.
        const auto row = [](const char *name, PortFaultKind kind, const char *detail, const char *why) {
            QTest::newRow(name) << static_cast<int>(kind) << QByteArray(detail) << QByteArray(why);
        };
        // No fault, no reason: the notice ends after the time.
        row("nothing to tell", PortFaultKind::None, "", "");
        // Silence comes in three kinds with three texts: an open port that says nothing here, and
        // below a connection that is not answered and a request that is not answered.
        row("opens, says nothing", PortFaultKind::NoAnswer, "", ": no answer");
        row("answers no reading", PortFaultKind::NotAReading, "", ": its answer is not a reading");
        row("adds its serial number", PortFaultKind::SerialNumberField, "",
            ": its answer ends in the meter's serial number as a seventh field (start the monitor with "
            "--accept-serial-field to read such answers)");
        row("not in dialout", PortFaultKind::PermissionDenied, "",
            ": permission denied (add your user to the group dialout, then log in again)");
#ifdef Q_OS_WIN
        // The remedy names tools of the platform, so the expected text depends on where the test
        // is built.
        row("unplugged", PortFaultKind::NoSuchDevice, "",
            ": no such device (check the cable, or Device Manager, Ports)");
#else
        row("unplugged", PortFaultKind::NoSuchDevice, "",
            ": no such device (check the cable, or ls /dev/serial/by-id/)");
#endif
        row("held, lock file names it", PortFaultKind::InUse, "minicom, process 4242",
            ": in use by another program (minicom, process 4242)");
        // With an empty detail the brackets are left out too.
        row("held, nobody named", PortFaultKind::InUse, "", ": in use by another program");
        row("a file", PortFaultKind::NotASerialPort, "", ": not a serial port");
        // The detail, such as the system's error text, is put in brackets as it stands.
        row("anything else", PortFaultKind::OpenFailed, "Input/output error",
            ": cannot be opened (Input/output error)");
        row("tcp:// without a host", PortFaultKind::BadNetworkName, "",
            ": not a network address (write tcp://HOST:PORT, HOST:PORT or [IPV6]:PORT)");
        row("name does not resolve", PortFaultKind::NameUnknown, "",
            ": the name is not known (check the spelling, or use the address)");
        row("no name server answers", PortFaultKind::NameServerUnanswered, "",
            ": no name server answered (check the network, or use the address)");
        row("name server slow", PortFaultKind::NameLookupPending, "",
            ": the name is still being looked up (the name server is slow; or use the address)");
        row("bridge busy or wrong port", PortFaultKind::ConnectionRefused, "",
            ": connection refused (another program may be connected to the meter, or the port number is "
            "wrong)");
        row("host down", PortFaultKind::ConnectionUnanswered, "",
            ": no answer to the connection (check the meter's address, its cable and that it has power)");
        row("bridge hangs up", PortFaultKind::ClosedAtOnce, "",
            ": the connection was closed at once (another program may be connected to the meter)");
        row("bridge takes the connection, meter silent", PortFaultKind::RequestUnanswered, "",
            ": no answer to the request (the connection was made, but the meter said nothing)");
    }

    // The reason follows the time, in the words and with the remedy an
    // observer can act on.
    void noticeSaysWhy()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, detail);
        QFETCH(QByteArray, expected);
        const PortFault fault{static_cast<PortFaultKind>(kind), detail.toStdString()};
        const Notice notice =
            silenceNotice(kSilentCycles, LocalDateTime{2024, 3, 5, 21, 7, 9}, "/dev/ttyUSB0", {}, fault);
        // value_or makes a missing notice fail as a differing text instead of reading an empty
        // optional.
        QCOMPARE(QByteArray::fromStdString(notice.value_or("nothing")),
                 "No reply from /dev/ttyUSB0 since 21:07:09" + expected);
    }

    // A log that takes no lines says since when and why, with the time the
    // way the region writes it.
    void logFailureNoticeSaysSinceWhenAndWhy()
    {
        const LocalDateTime since{2024, 3, 5, 21, 7, 9};
        QCOMPARE(QByteArray::fromStdString(logFailureNotice(since, "Disk Full", {})),
                 "Readings are not being logged since 21:07:09: Disk Full");
        QCOMPARE(QByteArray::fromStdString(logFailureNotice(since, "File not found", {".", ",", "."})),
                 "Readings are not being logged since 21.07.09: File not found");
    }

    // How many readings wait for the log, and why they wait.
    void waitingLinesNoticeCountsThem_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<QByteArray>("notice"); // empty for none
        QTest::newRow("none") << 0 << QByteArray();
        // One reading takes the singular in noun and verb.
        QTest::newRow("one") << 1 << QByteArray("1 reading waits for the log: Access denied");
        QTest::newRow("several") << 4 << QByteArray("4 readings wait for the log: Access denied");
        // The function gets no regional settings, so a large count has no thousands separator.
        QTest::newRow("a day") << 43200 << QByteArray("43200 readings wait for the log: Access denied");
    }

    void waitingLinesNoticeCountsThem()
    {
        QFETCH(int, waiting);
        QFETCH(QByteArray, notice);
        const std::optional<std::string> shown = waitingLinesNotice(std::size_t(waiting), "Access denied");
        // First whether there is a notice at all, in both directions; the text is compared only
        // when there is one.
        QCOMPARE(shown.has_value(), !notice.isEmpty());
        if (shown)
            QCOMPARE(QByteArray::fromStdString(*shown), notice);
    }
};

QTEST_APPLESS_MAIN(SilenceNoticeTest)
#include "tst_silencenotice.moc"
