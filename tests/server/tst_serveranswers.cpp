// The server's pure parts: the safety rule, the JSON texts, the run's
// series with the answer that hands it out in pieces, and Alpaca's clock.

#include "alpaca.h"
#include "json.h"
#include "pagedata.h"
#include "safetyrule.h"
#include "skysnapshot.h"

#include <QtTest>

// Feeds hand-made clock values, snapshots and query texts straight into the functions that compute
// the answers, with no monitor process, socket or waiting. Qt Test runs the function ending in
// _data first, then the test of the same name once for each row. A column's name and type must
// therefore match its QFETCH.
class ServerAnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void seriesTimesNeverRunBack_data()
    {
        QTest::addColumn<QList<qint64>>("wallMs");   // the wall clock at each reading
        QTest::addColumn<QList<qint64>>("steadyMs"); // the monotonic clock
        QTest::addColumn<QList<qint64>>("placedMs"); // where the page draws them
        const qint64 t = 1792890000000;              // 25 October 2026, shortly before the change to CET
        QTest::newRow("a steady clock")
            << QList<qint64>{t, t + 2000, t + 4000} << QList<qint64>{0, 2000, 4000}
            << QList<qint64>{t, t + 2000, t + 4000};
        // Summer time ends: the local clock repeats an hour, the wall clock
        // since 1970 does not.
        QTest::newRow("the change of clocks")
            << QList<qint64>{t, t + 2000} << QList<qint64>{0, 2000} << QList<qint64>{t, t + 2000};
        // The third reading's wall time lies 3596000 ms before t, but the steady clock moved on by
        // 2000 ms, so it is placed at t + 4000. The fourth follows in the same way at t + 6000,
        // although the wall clock runs normally again.
        QTest::newRow("set back an hour by hand")
            << QList<qint64>{t, t + 2000, t - 3600000 + 4000, t - 3600000 + 6000}
            << QList<qint64>{0, 2000, 4000, 6000} << QList<qint64>{t, t + 2000, t + 4000, t + 6000};
        // A forward jump is kept as the wall clock gives it: the third point stands an hour and 4
        // s after the first, though only 4 s passed on the steady clock.
        QTest::newRow("set forward: a gap")
            << QList<qint64>{t, t + 2000, t + 3600000 + 4000} << QList<qint64>{0, 2000, 4000}
            << QList<qint64>{t, t + 2000, t + 3600000 + 4000};
    }

    void seriesTimesNeverRunBack()
    {
        QFETCH(QList<qint64>, wallMs);
        QFETCH(QList<qint64>, steadyMs);
        QFETCH(QList<qint64>, placedMs);
        RunSeries series;
        // The three lists of a row must be equally long, since the index runs over wallMs alone.
        for (int i = 0; i < wallMs.size(); ++i)
            series.append({wallMs[i], 20.0F, 0.0F}, steadyMs[i]);
        // Filled in by copyFrom: the index after the last point copied, so a copy from 0 ends at
        // the number of readings.
        std::uint64_t end = 0;
        QList<qint64> placed;
        for (const SeriesPoint &point : series.copyFrom(0, end))
            placed.append(point.unixMs);
        QCOMPARE(placed, placedMs);
        QCOMPARE(end, static_cast<std::uint64_t>(wallMs.size()));
    }

    void safetyRule_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("history");
        QTest::addColumn<bool>("aboveThreshold");
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<bool>("safe");
        QTest::newRow("all good") << true << 10 << false << 2000 << true;
        // The age limit is inclusive: 6000 ms still counts as fresh and 6001 ms, in the next row,
        // does not.
        QTest::newRow("exactly 6 s old") << true << 10 << false << 6000 << true;
        QTest::newRow("stale") << true << 10 << false << 6001 << false;
        QTest::newRow("not connected") << false << 10 << false << 0 << false;
        // This and the other unsafe rows keep the remaining inputs good, so that one broken
        // condition has to be enough. Nine readings are one short of a full history.
        QTest::newRow("history not full") << true << 9 << false << 0 << false;
        QTest::newRow("cloudy") << true << 10 << true << 0 << false;
        QTest::newRow("no reading") << true << 0 << false << 0 << false;
    }

    void safetyRule()
    {
        QFETCH(bool, connected);
        QFETCH(int, history);
        QFETCH(bool, aboveThreshold);
        QFETCH(int, ageMs);
        QFETCH(bool, safe);
        SkySnapshot sky;
        // Ties the flag to the count, so the row with history 0 also stands for a monitor that has
        // no reading yet.
        sky.hasReading = history > 0;
        sky.historyCount = history;
        sky.csfAboveCloudThreshold = aboveThreshold;
        // An arbitrary start on the steady clock. Only the difference from the time passed to
        // isSafe matters, and that is exactly ageMs.
        sky.lastReadingSteadyMs = 1000000;
        QCOMPARE(isSafe(sky, connected, 1000000 + ageMs), safe);
    }

    void jsonStrings_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("plain") << QByteArray("21.20") << QByteArray("\"21.20\"");
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        // The explicit length 5 is needed because QByteArray would otherwise stop at the NUL and
        // lose the c.
        QTest::newRow("control and NUL") << QByteArray("a\nb\0c", 5) << QByteArray("\"a\\nb\\u0000c\"");
        QTest::newRow("valid UTF-8 kept") << QByteArray("COM3 \xc3\xa4 \xe2\x80\x93 \xf0\x9f\x8c\x99")
                                          << QByteArray("\"COM3 \xc3\xa4 \xe2\x80\x93 \xf0\x9f\x8c\x99\"");
        // The expected bytes ef bf bd are U+FFFD, the replacement character. It keeps the output
        // valid UTF-8 whatever bytes come in.
        QTest::newRow("Latin-1 byte") << QByteArray("\xe4") << QByteArray("\"\xef\xbf\xbd\"");
        // Neither byte can belong to a valid sequence, so each is replaced by itself: two bytes
        // in, two replacement characters out. The surrogate below gives three for the same reason.
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QByteArray("\"\xef\xbf\xbd\xef\xbf\xbd\"");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80")
                                   << QByteArray("\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");
        // The two bytes are a correct beginning of a three-byte sequence, so together they become
        // one replacement character, not two.
        QTest::newRow("cut short") << QByteArray("a\xe2\x80") << QByteArray("\"a\xef\xbf\xbd\"");
    }

    void jsonStrings()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, json);
        QCOMPARE(QByteArray::fromStdString(jsonText(text.toStdString())), json);
    }

    void numbersReadBackExactly()
    {
        for (const double value : {21.2, 0.1 + 0.2, 1e-300, -0.0, 123456789.125})
            QCOMPARE(std::stod(jsonText(value)), value);
        // JSON has no notation for NaN, so the value becomes null and the document stays
        // parseable.
        QCOMPARE(jsonText(std::nan("")), "null");
        QCOMPARE(shortestNumber(-HUGE_VAL), "-Inf");
        // Widening 21.2f directly gives about 21.20000076, which would show up in the text.
        // asWrittenDouble yields the double that prints as the short decimal instead.
        QCOMPARE(jsonText(asWrittenDouble(21.2f)), "21.2");
        QCOMPARE(static_cast<float>(asWrittenDouble(21.2f)), 21.2f);
    }

    // A long run's series comes in pieces of at most `limit` points, each
    // saying where the next one starts and whether there is one.
    void seriesInPieces_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("limit");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray two = "[[1000,20.5,0],[3000,20.25,0.5]]";
        QTest::newRow("all by default") << QByteArray() << QByteArray() << 200
                                        << QByteArray("{\"end\":5,\"more\":false,\"points\":[[1000,20.5,0]");
        // `end` is the index to pass as the next `from`: points 0 and 1 are handed out, so the
        // next piece starts at 2.
        QTest::newRow("first two") << QByteArray("0") << QByteArray("2") << 200
                                   << "{\"end\":2,\"more\":true,\"points\":" + two + "}";
        QTest::newRow("the last") << QByteArray("4") << QByteArray("2") << 200
                                  << QByteArray("{\"end\":5,\"more\":false,\"points\":[[9000,20.5,0]]}");
        // A start past the five points is no error. `end` comes back as 5, not 9, which returns
        // the reader to the real end of the series.
        QTest::newRow("beyond the end") << QByteArray("9") << QByteArray() << 200
                                        << QByteArray("{\"end\":5,\"more\":false,\"points\":[]}");
        // A piece of no points would leave `end` where `from` was, and a reader following `more`
        // would never get on.
        QTest::newRow("limit 0") << QByteArray("0") << QByteArray("0") << 400 << QByteArray("from must");
        QTest::newRow("limit not a number")
            << QByteArray() << QByteArray("ten") << 400 << QByteArray("from must");
        QTest::newRow("from negative") << QByteArray("-1") << QByteArray() << 400 << QByteArray("from must");
    }

    void seriesInPieces()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, limit);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        RunSeries series;
        // Five points at 1000, 3000, 5000, 7000 and 9000 ms, alternating between two pairs of
        // values. These are exact in binary, so their texts in the expected bodies are short.
        for (int i = 0; i < 5; ++i)
            series.append({1000 + 2000 * i, i % 2 ? 20.25F : 20.5F, i % 2 ? 0.5F : 0.0F}, 2000 * i);
        const HttpReply reply = seriesReply(series, from.toStdString(), limit.toStdString());
        QCOMPARE(reply.status, status);
        // Comparing only the beginning lets a row give the first point of a long body or the first
        // words of an error message.
        QVERIFY2(QByteArray::fromStdString(reply.body).startsWith(body), reply.body.c_str());
    }

    // A device state's time stamp, whichever side of 1970 the clock is on.
    void deviceStateTimeStamp_data()
    {
        QTest::addColumn<qint64>("unixMs");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("the epoch") << qint64(0) << "1970-01-01T00:00:00.000Z";
        QTest::newRow("a millisecond before it") << qint64(-1) << "1969-12-31T23:59:59.999Z";
        // Before 1970 the split into seconds and milliseconds has to round down: -1500 is second
        // -2 plus 500 ms, hence 58.500. Rounding towards zero would give second -1 and a negative
        // remainder.
        QTest::newRow("a second and a half before it") << qint64(-1500) << "1969-12-31T23:59:58.500Z";
        // On a whole second nothing is left over, so rounding down must not take off a further
        // second.
        QTest::newRow("a whole second before it") << qint64(-1000) << "1969-12-31T23:59:59.000Z";
        QTest::newRow("a clock set to 1900") << qint64(-2208988800000 + 5) << "1900-01-01T00:00:00.005Z";
        QTest::newRow("a night in 2026") << qint64(1792890000123) << "2026-10-25T01:00:00.123Z";
    }

    void deviceStateTimeStamp()
    {
        QFETCH(qint64, unixMs);
        QFETCH(QString, stamp);
        AlpacaDevices devices({"here", "seed"});
        const SkySnapshot sky;
        // The same object must take both requests, because the connection made here is state it
        // keeps for the GET that follows.
        devices.handle({"PUT", "/api/v1/safetymonitor/0/connected", {{"Connected", "True"}}}, sky, 0, unixMs);
        const HttpReply reply =
            devices.handle({"GET", "/api/v1/safetymonitor/0/devicestate", {}}, sky, 0, unixMs);
        const QJsonArray state =
            QJsonDocument::fromJson(QByteArray::fromStdString(reply.body))["Value"].toArray();
        // Stays empty if the answer has no TimeStamp entry, so a missing stamp fails the
        // comparison as a wrong one does.
        QString seen;
        for (const QJsonValue entry : state)
            if (entry["Name"] == QStringLiteral("TimeStamp"))
                seen = entry["Value"].toString();
        QCOMPARE(seen, stamp);
    }
};

// No application object is created, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(ServerAnswersTest)
#include "tst_serveranswers.moc"
