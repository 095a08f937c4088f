// The safety rule through the simulated sky: safe only once the history is
// full of clear sky, unsafe when clouds come or the meter falls silent.

#include "station.h"

namespace {

const QByteArray kIsSafe = "/api/v1/safetymonitor/0/issafe";

bool isSafe(const Station &station)
{
    return station.alpaca(kIsSafe).value("Value").toBool();
}

// Polls until issafe is `wanted` (bounded); the time it took, or -1.
qint64 waitForSafety(const Station &station, bool wanted, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (isSafe(station) == wanted)
            return clock.elapsed();
        QTest::qWait(200);
    }
    return -1;
}

} // namespace

class SafetyTest : public QObject
{
    Q_OBJECT

private slots:
    void steadySkyThenSilence_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("cloudThreshold");
        QTest::newRow("decimal point") << "C.UTF-8"
                                       << "2.0";
        // Where the default "2.0" once counted as 0, every full history
        // of a steady sky was cloudy: an observatory never opened.
        QTest::newRow("decimal comma") << "de_DE.UTF-8"
                                       << "2,0";
    }

    void steadySkyThenSilence()
    {
        QFETCH(QString, locale);
        QFETCH(QString, cloudThreshold);
        Station station(Scenario::Steady, {}, locale);
        QVERIFY(station.port() > 0);
        station.connectDevices();
        QVERIFY(station.waitForReadings(1));
        QVERIFY2(!isSafe(station), "safe before the history is full");
        QVERIFY(waitForSafety(station, true, 60000) >= 0);
        const QJsonObject state = station.state();
        QCOMPARE(state.value("historyCount").toInt(), 10);
        QCOMPARE(state.value("cloudThreshold").toString(), cloudThreshold);
        QCOMPARE(state.value("thresholdNotice").toString(), QString());
        QVERIFY(!state.value("cloudy").toBool());

        station.meter().stop();
        const qint64 took = waitForSafety(station, false, 15000);
        QVERIFY(took >= 0);
        // 6 s after the last reading, which came at most one cycle before the stop.
        QVERIFY2(took <= 8500, qPrintable(QString::number(took)));
    }

    // A threshold the region cannot read counts as 0, and says so where the
    // observer looks: the window, the page and /state.
    void thresholdThatCountsAsZeroSaysSo()
    {
        Station station(Scenario::Steady, {QStringLiteral("-t=2.5")}, QStringLiteral("de_DE.UTF-8"));
        QVERIFY(station.isServing(1));
        QCOMPARE(station.state().value("thresholdNotice").toString(),
                 QStringLiteral("Cloud threshold \"2.5\" counts as 0 here: write 2,5"));
    }

    void notConnectedIsNeverSafe()
    {
        Station station(Scenario::Steady);
        station.connectDevices();
        QVERIFY(waitForSafety(station, true, 60000) >= 0);
        QCOMPARE(httpPut(station.port(), "/api/v1/safetymonitor/0/disconnect", {}).status, 200);
        QVERIFY(!isSafe(station));
        QCOMPARE(httpPut(station.port(), "/api/v1/safetymonitor/0/connected", "Connected=True").status, 200);
        QVERIFY(isSafe(station));
    }

    void passingClouds()
    {
        Station station(Scenario::Clouds);
        station.connectDevices();
        QVERIFY(waitForSafety(station, true, 60000) >= 0);
        QVERIFY(waitForSafety(station, false, 120000) >= 0);
        const QJsonObject state = station.state();
        QVERIFY(state.value("csfAboveCloudThreshold").toBool());
        QVERIFY(state.value("csf").toDouble() > 2.0);
    }
};

QTEST_GUILESS_MAIN(SafetyTest)
#include "tst_safety.moc"
