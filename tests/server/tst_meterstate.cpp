// The real monitor on the simulated meter, asked over HTTP on loopback for
// what the meter measures and says of itself: the temperature in /metrics
// and /state, the identity and calibration in /state, the site given, and a
// bad station option refused before any window or log exists.

#include "station.h"

#include <QtTest>

class MeterStateTest : public QObject
{
    Q_OBJECT

private slots:
    void temperatureIdentityAndSite()
    {
        Station station(Scenario::Steady, {QStringLiteral("--site=52.52,13.40,34")});
        QVERIFY(station.isServing(2));
        // The identity comes in the cycle that took the first reading.
        QVERIFY(QTest::qWaitFor([&] { return station.state().contains(QStringLiteral("meterSerialNumber")); },
                                30000));
        const QJsonObject state = station.state();
        QCOMPARE(state.value("meterSerialNumber").toInteger(), 413);
        QCOMPARE(state.value("meterModel").toInteger(), 3);
        QCOMPARE(state.value("meterFeatureLevel").toInteger(), 1);
        QCOMPARE(state.value("meterFirmware").toString(), QStringLiteral("2-3-1"));
        QCOMPARE(state.value("meterCalibrationOffset").toDouble(), 17.6);
        QCOMPARE(state.value("siteLatitude").toDouble(), 52.52);
        QCOMPARE(state.value("siteElevation").toDouble(), 34.0);
        QVERIFY(state.value("temperature").isDouble());
        QCOMPARE(station.meter().identityRequestCount(), 1);

        const HttpResult metrics = httpGet(station.port(), "/metrics");
        QCOMPARE(metrics.status, 200);
        const QString temperature = QString::number(state.value("temperature").toDouble());
        QVERIFY2(metrics.body.contains("# TYPE noxel_zenitor_meter_temperature_celsius gauge\n"),
                 metrics.body.constData());
        QVERIFY(metrics.body.contains("\nnoxel_zenitor_meter_temperature_celsius "));
    }

    void badStationOptionsStopTheStart_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("says");
        QTest::newRow("site") << "--site=91,0"
                              << "bad --site value";
        QTest::newRow("zone") << "--tz=Nowhere/Atlantis"
                              << "this machine knows no such zone";
        QTest::newRow("offset") << "--offset=9"
                                << "bad --offset value";
        QTest::newRow("instrument id") << "--instrument-id=../up"
                                       << "bad --instrument-id value";
        QTest::newRow("header text") << QString::fromUtf8("--location-name=München") << "printable ASCII";
    }

    void badStationOptionsStopTheStart()
    {
        QFETCH(QString, option);
        QFETCH(QString, says);
        QTemporaryDir folder;
        QProcess monitor;
        monitor.setWorkingDirectory(folder.path());
        monitor.start(builtProgram(QStringLiteral("src/app/noxel-zenitor")), {option});
        QVERIFY(monitor.waitForFinished(30000));
        QCOMPARE(monitor.exitCode(), 2);
        const QString error = QString::fromLocal8Bit(monitor.readAllStandardError());
        QVERIFY2(error.contains(says), qPrintable(error));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
    }
};

QTEST_GUILESS_MAIN(MeterStateTest)
#include "tst_meterstate.moc"
