// What the INDI device shows, from the monitor's state: the address it
// follows, the state read back, and when values are safe or stale.

#include "skyhistory.h"
#include "weatherreport.h"

#include <QtTest>

namespace {

// Overrides go after the defaults and must begin with a comma. An overridden key then occurs twice
// in the object, and the rows rely on the later value winning: with `,"historyCount":9` the text
// holds both 10 and 9, and 9 counts.
std::string stateJson(const char *overrides = "")
{
    return std::string("{\"hasReading\":true,\"reading\":21.37,\"csf\":0.4,\"readingText\":\"21.37\","
                       "\"portState\":\"\",\"historyCount\":10,\"csfAboveCloudThreshold\":false,"
                       "\"cloudy\":false,\"lastReadingMs\":1000000,\"sequence\":7")
           + overrides + "}";
}

} // namespace

// Follows a monitor's state on its way to the device: parseMonitorAddress() reads where to ask,
// snapshotFromState() turns the JSON into a snapshot dated on the steady clock, dateByTheStream()
// corrects that date against the previous snapshot, and weatherReport() decides whether the values
// are safe and current. Clock values are passed in as plain milliseconds, so no test has to wait.
class WeatherReportTest : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host"); // "" when refused
        QTest::addColumn<int>("port");
        QTest::newRow("default") << "127.0.0.1:11111"
                                 << "127.0.0.1" << 11111;
        QTest::newRow("host name") << "observatory.local:8080"
                                   << "observatory.local" << 8080;
        QTest::newRow("IPv6") << "[::1]:11111"
                              << "::1" << 11111;
        // The last colon could belong to the address or to the port, so brackets are required.
        QTest::newRow("IPv6 without brackets") << "::1:11111"
                                               << "" << 0;
        QTest::newRow("no port") << "127.0.0.1"
                                 << "" << 0;
        QTest::newRow("empty port") << "127.0.0.1:"
                                    << "" << 0;
        QTest::newRow("port 0") << "127.0.0.1:0"
                                << "" << 0;
        // One above 65535, the largest TCP port.
        QTest::newRow("port too large") << "127.0.0.1:65536"
                                        << "" << 0;
        // Many number parsers accept a leading plus; the port must be digits alone.
        QTest::newRow("port with sign") << "127.0.0.1:+80"
                                        << "" << 0;
        QTest::newRow("no host") << ":80"
                                 << "" << 0;
        QTest::newRow("a space") << "my host:80"
                                 << "" << 0;
        QTest::newRow("a path") << "host/x:80"
                                << "" << 0;
    }

    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto address = parseMonitorAddress(text.toStdString());
        // An empty host column means the text is refused, and then the port column is not
        // compared.
        QCOMPARE(address.has_value(), !host.isEmpty());
        if (address) {
            QCOMPARE(QString::fromStdString(address->host), host);
            QCOMPARE(int(address->port), port);
        }
    }

    void stateReadBack()
    {
        // The reading was 1.5 s old when the state came; its age goes on on
        // the steady clock.
        const auto sky = snapshotFromState(stateJson(), 1001500, 50000);
        QVERIFY(sky);
        QCOMPARE(sky->reading, 21.37);
        QCOMPARE(sky->historyCount, 10);
        // 1001500 - 1000000 makes the reading 1500 ms old, and 50000 - 1500 = 48500.
        QCOMPARE(sky->lastReadingSteadyMs, std::int64_t(48500));
        QCOMPARE(sky->sequence, std::uint64_t(7));
        // A wall clock behind the monitor's makes the reading no younger than new.
        QCOMPARE(snapshotFromState(stateJson(), 999000, 50000)->lastReadingSteadyMs, std::int64_t(50000));
        for (const char *bad : {"", "null", "[1]", "{\"hasReading\":true}", "{\"reading\":\"x\"", "\xff"})
            QVERIFY2(!snapshotFromState(bad, 0, 0), bad);
        // A known key with a value of the wrong type refuses the whole state, rather than leaving
        // that field at a default.
        QVERIFY(!snapshotFromState(stateJson(",\"historyCount\":\"ten\""), 0, 0));
    }

    void datedByTheStream_data()
    {
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<qint64>(
            "steadyMs"); // of the next reading, the previous one's at 40000; -1: left alone
        // This host's clock is 10 s ahead of the monitor's: by the wall
        // clocks every reading would look 10 s old.
        QTest::newRow("a new reading is new") << QByteArray(",\"lastReadingMs\":1002000") << qint64(60000);
        // By the wall clocks this would be 60000 - 12000 = 48000; the previous snapshot's 40000
        // must win, or a repeated reading would grow younger.
        QTest::newRow("the same reading keeps its age") << QByteArray() << qint64(40000);
        QTest::newRow("no reading stays undated") << QByteArray(",\"hasReading\":false") << qint64(-1);
    }

    void datedByTheStream()
    {
        QFETCH(QByteArray, next);
        QFETCH(qint64, steadyMs);
        // The wall clocks differ by 10000 ms, so the first reading is dated 50000 - 10000 = 40000.
        auto previous = snapshotFromState(stateJson(), 1010000, 50000);
        QCOMPARE(previous->lastReadingSteadyMs, std::int64_t(40000));
        // The sequence is 7 in both snapshots, so the rows tell a new reading from the same one by
        // lastReadingMs alone.
        auto sky = snapshotFromState(stateJson(next.constData()), 1012000, 60000);
        // Taken before the call, which changes the snapshot in place.
        const std::int64_t before = sky->lastReadingSteadyMs;
        dateByTheStream(*sky, *previous, 60000);
        QCOMPARE(sky->lastReadingSteadyMs, steadyMs < 0 ? before : steadyMs);
    }

    void reports_data()
    {
        QTest::addColumn<QByteArray>("overrides");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<int>("ageMs"); // of the newest reading at the report
        QTest::addColumn<bool>("safe");
        QTest::addColumn<QString>("why"); // start of it; "" while current
        QTest::newRow("clear and fresh") << QByteArray() << true << 2000 << true << "";
        QTest::newRow("6 s old is still fresh") << QByteArray() << true << 6000 << true << "";
        // The limit of 6000 ms is itself still fresh. The age is told in whole seconds, so 6001 ms
        // reads as 6 s.
        QTest::newRow("older") << QByteArray() << true << 6001 << false << "no new reading for 6 s";
        // At 9 s the age alone would make it stale, but the port's own message is the reason
        // given.
        QTest::newRow("the meter silent") << QByteArray(",\"portState\":\"No reply\"") << true << 9000
                                          << false << "the meter is silent: No reply";
        // Unsafe and stale are separate: clouds or a short history make the sky unsafe while the
        // values stay current, so no reason is given.
        QTest::newRow("cloudy is current")
            << QByteArray(",\"csfAboveCloudThreshold\":true") << true << 2000 << false << "";
        QTest::newRow("history filling") << QByteArray(",\"historyCount\":9") << true << 2000 << false << "";
        // A reading only 2 s old is stale all the same once the monitor is no longer followed; the
        // reason is the text handed in by the caller.
        QTest::newRow("monitor lost") << QByteArray() << false << 2000 << false << "gone";
        QTest::newRow("no reading yet")
            << QByteArray(",\"hasReading\":false") << true << 0 << false << "the monitor has no reading yet";
    }

    void reports()
    {
        QFETCH(QByteArray, overrides);
        QFETCH(bool, followed);
        QFETCH(int, ageMs);
        QFETCH(bool, safe);
        QFETCH(QString, why);
        // The wall time equals lastReadingMs, which dates the reading at 100000 on the steady
        // clock; a report at 100000 + ageMs then sees an age of exactly ageMs.
        const auto sky = snapshotFromState(stateJson(overrides.constData()), 1000000, 100000);
        QVERIFY(sky);
        const WeatherReport report = weatherReport(sky, followed, "gone", 100000 + ageMs);
        QCOMPARE(report.safe, safe);
        QCOMPARE(report.stale, !why.isEmpty());
        QVERIFY2(QString::fromStdString(report.why).startsWith(why), report.why.c_str());
        // Without a reading the report shows 0, although the JSON still holds 21.37.
        QCOMPARE(report.skyQuality, sky->hasReading ? 21.37 : 0.0);
    }

    void nothingFromTheMonitorYet()
    {
        // With no snapshot and an empty reason, the report supplies its own words.
        const WeatherReport report = weatherReport(std::nullopt, false, "", 0);
        QVERIFY(!report.safe && report.stale && !report.hasValues);
        QCOMPARE(report.why, std::string("the monitor is not reachable"));
    }
};

QTEST_APPLESS_MAIN(WeatherReportTest)
#include "tst_weatherreport.moc"
