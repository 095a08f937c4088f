// --export=csv read back with pandas (Debian python3-pandas, with the
// system's own Python): a night in Berlin across the autumn change of
// clocks, logged under a decimal-point and a decimal-comma region, exported
// under a decimal-comma locale with --site and --offset. The table is the
// same for both logs, its numbers have decimal points, its times run on in
// UTC through the repeated hour, and the offset is in every reading; the
// summary takes the same offset.

#include "filefixture.h"
#include "readinglogformat.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

// 22:00 CEST on 24 October 2026 to 06:00 CET, every 10 s: 20.00 rising by
// a hundredth every ten minutes, a steady sky.
QByteArray logOf(const RegionalSettings &regional, int &readings)
{
    const QTimeZone berlin("Europe/Berlin");
    const qint64 start = QDateTime(QDate(2026, 10, 24), QTime(22, 0), berlin).toSecsSinceEpoch();
    const qint64 end = QDateTime(QDate(2026, 10, 25), QTime(6, 0), berlin).toSecsSinceEpoch();
    QByteArray log = QByteArray(kReadingLogHeader.data()) + "\r\n";
    readings = 0;
    for (qint64 at = start; at < end; at += 10, ++readings) {
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(at, berlin);
        const LocalDateTime local{moment.date().year(), moment.date().month(),  moment.date().day(),
                                  moment.time().hour(), moment.time().minute(), moment.time().second()};
        const double mpsas = 20.0 + 0.01 * static_cast<double>((at - start) / 600);
        log += QByteArray::fromStdString(composeLogLine(local, mpsas, 0.05, regional)) + "\r\n";
    }
    return log;
}

} // namespace

class ExportTest : public QObject
{
    Q_OBJECT

private slots:
    void readByPandas_data();
    void readByPandas();
    void offsetInTheSummary();
    void saysOnlyWhatIsItsOwn();

private:
    QProcess *plot(const QStringList &arguments);
    QString writeLog(const QString &name, const QByteArray &log);
    QTemporaryDir folder_;
};

QString ExportTest::writeLog(const QString &name, const QByteArray &log)
{
    return writeTestFile(folder_, name, log);
}

QProcess *ExportTest::plot(const QStringList &arguments)
{
    auto *command = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("America/New_York"));
    command->setProcessEnvironment(environment);
    command->start(QStringLiteral(NOXEL_PLOT_COMMAND), arguments);
    command->waitForFinished(120000);
    return command;
}

void ExportTest::readByPandas_data()
{
    QTest::addColumn<bool>("decimalComma");
    QTest::newRow("a decimal-point region's log") << false;
    QTest::newRow("a decimal-comma region's log") << true;
}

void ExportTest::readByPandas()
{
    QFETCH(bool, decimalComma);
    int readings = 0;
    const QByteArray log =
        logOf(decimalComma ? RegionalSettings{",", ".", ":"} : RegionalSettings{}, readings);
    QCOMPARE(log.contains("20,00"), decimalComma);
    const QString path = writeLog(QStringLiteral("autumn.csv"), log);
    const QString table = folder_.filePath(QStringLiteral("table.csv"));
    QProcess *exported = plot({path, QStringLiteral("--export=csv"), QStringLiteral("-o"), table,
                               QStringLiteral("--tz=Europe/Berlin"), QStringLiteral("--site=52.52,13.40,34"),
                               QStringLiteral("--offset=0,1")});
    QCOMPARE(exported->exitCode(), 0);
    QVERIFY(exported->readAllStandardError().isEmpty());

    QProcess pandas;
    pandas.start(QStringLiteral(NOXEL_SYSTEM_PYTHON3), {QStringLiteral(NOXEL_EXPORT_READER), table});
    QVERIFY(pandas.waitForFinished(120000));
    QVERIFY2(pandas.exitCode() == 0, pandas.readAllStandardError().constData());
    const QJsonObject read = QJsonDocument::fromJson(pandas.readAllStandardOutput()).object();
    QCOMPARE(read.value(QStringLiteral("columns")).toArray(),
             QJsonArray({"utc", "local", "mpsas", "csf", "sun_altitude_geometric", "moon_altitude_geometric",
                         "moon_lit", "sky"}));
    QCOMPARE(read.value(QStringLiteral("rows")).toInt(), readings);
    QVERIFY(read.value(QStringLiteral("utc_increasing")).toBool());
    QVERIFY(read.value(QStringLiteral("local_is_utc")).toBool());
    QCOMPARE(read.value(QStringLiteral("offsets")).toArray(), QJsonArray({"+01:00", "+02:00"}));
    QCOMPARE(read.value(QStringLiteral("mpsas_dtype")).toString(), QStringLiteral("float64"));
    QCOMPARE(read.value(QStringLiteral("csf_dtype")).toString(), QStringLiteral("float64"));
    // The first reading as the meter gave it, with the cover glass's tenth.
    QCOMPARE(read.value(QStringLiteral("mpsas_first")).toDouble(), 20.1);
    const QJsonArray sun = read.value(QStringLiteral("sun_range")).toArray();
    // Berlin's sun at night in late October: from about -50 to -12 degrees.
    QVERIFY2(sun[0].toDouble() > -60 && sun[1].toDouble() < -5,
             qPrintable(QString::number(sun[1].toDouble())));
    const QJsonArray lit = read.value(QStringLiteral("moon_lit_range")).toArray();
    QVERIFY(lit[0].toDouble() >= 0 && lit[1].toDouble() <= 1);
    QCOMPARE(read.value(QStringLiteral("sky")).toArray(), QJsonArray({"clear"}));
}

void ExportTest::offsetInTheSummary()
{
    int readings = 0;
    const QString path = writeLog(QStringLiteral("offset.csv"), logOf(RegionalSettings{}, readings));
    double medians[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        QStringList arguments{path, QStringLiteral("--summary=json"), QStringLiteral("--tz=Europe/Berlin")};
        if (i == 1)
            arguments << QStringLiteral("--offset=0.1");
        QProcess *summary = plot(arguments);
        QCOMPARE(summary->exitCode(), 0);
        medians[i] = QJsonDocument::fromJson(summary->readAllStandardOutput())
                         .object()
                         .value(QStringLiteral("median_mpsas"))
                         .toDouble();
    }
    QVERIFY2(std::abs(medians[1] - medians[0] - 0.1) < 0.001, qPrintable(QString::number(medians[1])));
}

// Run by root, a service or cron, without XDG_RUNTIME_DIR: Qt's notes about
// it are not the tool's to print.
void ExportTest::saysOnlyWhatIsItsOwn()
{
    int readings = 0;
    const QString path = writeLog(QStringLiteral("quiet.csv"), logOf(RegionalSettings{}, readings));
    QProcess command;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(NOXEL_PLOT_COMMAND),
                  {path, QStringLiteral("-o"), folder_.filePath(QStringLiteral("quiet.png")),
                   QStringLiteral("--tz=Europe/Berlin"), QStringLiteral("--site=52.52,13.40")});
    QVERIFY(command.waitForFinished(120000));
    QCOMPARE(command.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(command.readAllStandardError()), QString());
}

QTEST_GUILESS_MAIN(ExportTest)
#include "tst_export.moc"
