// A steady overcast seen by the sky's level, on stations' logs generated
// with the sun and the moon over the site (noxel-station-log), meter noise
// and readings to the hundredth, read back by the command with --site under
// a decimal-comma locale: a cloud deck darker than any clear sky at a dark
// site, an overcast town night among clear ones, and a clear night at full
// moon. Each clear share of the astronomical night lies within 0.08 of the
// truth, and the darkest five minutes are the clear sky's.
//
// Berlin's clock at 50.0 N 8.0 E (PyEphem): on 18 to 19 January 2026 the
// astronomical night runs from 18:54:18 to 06:22:19 CET, 11.47 h, the moon
// new and down; on 3 to 4 January the moon is full and up all night.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kSite = QStringLiteral("--site=50.0,8.0,100");
const QString kZone = QStringLiteral("--tz=Europe/Berlin");

struct Run
{
    int exitCode = -1;
    QByteArray out;
};

Run runProgram(const QString &program, const QStringList &arguments)
{
    QProcess command;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    command.setProcessEnvironment(environment);
    command.start(program, arguments);
    if (!command.waitForFinished(120000))
        return {};
    return {command.exitCode(), command.readAllStandardOutput()};
}

} // namespace

class SkyLevelTest : public QObject
{
    Q_OBJECT

private slots:
    void overcastSeen_data();
    void overcastSeen();
    void theOvercastNightIsCloudyInTheExport();
    void aClearNightAtFullMoon();

private:
    QString stationLog(const QString &name, const QStringList &options);
    QTemporaryDir folder_;
};

QString SkyLevelTest::stationLog(const QString &name, const QStringList &options)
{
    const QString path = folder_.filePath(name);
    const Run made = runProgram(
        QStringLiteral(NOXEL_STATION_LOG),
        QStringList{path, kSite, kZone, QStringLiteral("--every=10"), QStringLiteral("--clear")} + options);
    return made.exitCode == 0 ? path : QString();
}

void SkyLevelTest::overcastSeen_data()
{
    QTest::addColumn<QStringList>("station");
    QTest::addColumn<QList<double>>("clearTruth"); // each night's share of clear astronomical night
    QTest::addColumn<double>("darkest");           // the clear sky's, within a twentieth

    // From 03:00 CET to the morning a deck of 22.3 to 22.7 over a clear sky
    // of 21.65: clear 8.10 h of the 11.47.
    QTest::newRow("a cloud deck at a dark site")
        << QStringList{"--from=2026-01-18T12:00:00", "--days=1", "--sky=21.65",
                       "--overcast=2026-01-19T03:00:00,2026-01-19T12:00:00,22.5"}
        << QList<double>{0.706} << 21.65;
    // A town's sky of 18.6; the middle night overcast at 17.1 to 17.5, the
    // town's light thrown back.
    QTest::newRow("an overcast town night among clear ones")
        << QStringList{"--from=2026-01-17T12:00:00", "--days=3", "--sky=18.6",
                       "--overcast=2026-01-18T12:00:00,2026-01-19T12:00:00,17.3"}
        << QList<double>{1.0, 0.0, 1.0} << 18.6;
}

void SkyLevelTest::overcastSeen()
{
    QFETCH(QStringList, station);
    QFETCH(QList<double>, clearTruth);
    QFETCH(double, darkest);
    const QString log =
        stationLog(QStringLiteral("%1.csv").arg(QTest::currentDataTag()).replace(' ', '-'), station);
    QVERIFY(!log.isEmpty());
    const Run summary =
        runProgram(QStringLiteral(NOXEL_PLOT_COMMAND), {log, QStringLiteral("--summary=json"), kSite, kZone});
    QCOMPARE(summary.exitCode, 0);
    const QJsonDocument json = QJsonDocument::fromJson(summary.out);
    const QJsonArray nights = json.isArray() ? json.array() : QJsonArray{json.object()};
    QCOMPARE(nights.size(), clearTruth.size());
    for (qsizetype i = 0; i < nights.size(); ++i) {
        const QJsonObject night = nights[i].toObject();
        const double judged = night.value(QStringLiteral("clear_fraction")).toDouble(-1);
        qInfo("night %s: clear %.3f, the truth %.3f, darkest %.2f",
              qPrintable(night.value("night").toString()), judged, clearTruth[i],
              night.value(QStringLiteral("darkest_mpsas")).toDouble());
        QVERIFY2(std::abs(judged - clearTruth[i]) <= 0.08, qPrintable(QString::number(judged)));
        if (clearTruth[i] > 0) {
            const double found = night.value(QStringLiteral("darkest_mpsas")).toDouble();
            QVERIFY2(std::abs(found - darkest) <= 0.05, qPrintable(QString::number(found)));
        }
    }
}

// The export says cloudy where the summary does, so the calendar and a
// script see the same overcast night.
void SkyLevelTest::theOvercastNightIsCloudyInTheExport()
{
    const QString log = stationLog(QStringLiteral("town-export.csv"),
                                   {"--from=2026-01-17T12:00:00", "--days=3", "--sky=18.6",
                                    "--overcast=2026-01-18T12:00:00,2026-01-19T12:00:00,17.3"});
    QVERIFY(!log.isEmpty());
    const Run table =
        runProgram(QStringLiteral(NOXEL_PLOT_COMMAND), {log, QStringLiteral("--export=csv"), kSite, kZone});
    QCOMPARE(table.exitCode, 0);
    const QList<QByteArray> rows = table.out.split('\n');
    QCOMPARE(rows.value(0).trimmed(),
             QByteArray("utc,local,mpsas,csf,sun_altitude_geometric,moon_altitude_geometric,moon_lit,sky"));
    int dark = 0;
    int cloudy = 0;
    for (const QByteArray &row : rows) {
        const QList<QByteArray> fields = row.trimmed().split(',');
        // The middle night's astronomical night, from its UTC times.
        if (fields.size() != 8 || !(fields[0] > "2026-01-18T18" && fields[0] < "2026-01-19T05"))
            continue;
        if (fields[4].toDouble() < -18) {
            ++dark;
            cloudy += fields[7] == "cloudy" ? 1 : 0;
        }
    }
    QVERIFY(dark > 3000);
    QVERIFY2(cloudy >= dark * 0.92, qPrintable(QStringLiteral("%1 of %2").arg(cloudy).arg(dark)));
}

// Moonlight brightens the sky smoothly: the night is clear by its shape, and
// with no dark, moonless sky left NELM and Bortle say "moon up".
void SkyLevelTest::aClearNightAtFullMoon()
{
    const QString log =
        stationLog(QStringLiteral("full-moon.csv"), {"--from=2026-01-03T12:00:00", "--days=1"});
    QVERIFY(!log.isEmpty());
    const Run json =
        runProgram(QStringLiteral(NOXEL_PLOT_COMMAND), {log, QStringLiteral("--summary=json"), kSite, kZone});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject night = QJsonDocument::fromJson(json.out).object();
    QVERIFY2(night.value(QStringLiteral("clear_fraction")).toDouble() >= 0.92, json.out.constData());
    QVERIFY(night.value(QStringLiteral("nelm")).isNull());
    QVERIFY(night.value(QStringLiteral("bortle_approx")).isNull());
    QCOMPARE(night.value(QStringLiteral("moon_up")).toBool(), true);
    const Run text =
        runProgram(QStringLiteral(NOXEL_PLOT_COMMAND), {log, QStringLiteral("--summary"), kSite, kZone});
    QVERIFY2(text.out.contains("naked-eye limiting magnitude: moon up\n"), text.out.constData());
    QVERIFY(!text.out.contains("unknown"));
}

QTEST_GUILESS_MAIN(SkyLevelTest)
#include "tst_skylevel.moc"
