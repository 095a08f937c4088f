// The plot tool on community standard skyglow files, written here by a
// writer of the test's own from the format's published facts (not by the
// monitor's writer): this monitor's kind, another logger's with a 36-line
// header, extra columns and "Z" times, blank values, LF line ends. Exported
// as a table on a machine in another zone and a decimal-comma region, the
// readings keep the header's zone, run on in UTC over the change of clocks
// and lose nothing; a file whose header cannot be read fails as a log does.

#include "filefixture.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

struct Variant
{
    QByteArray firstLine = "# Community Standard Skyglow Data Format 1.0";
    int headerLines = 35;
    QByteArray zone = "Europe/Berlin";
    QByteArrayList columns = {"UTC Date & Time", "Local Date & Time", "Temperature",
                              "Counts",          "Frequency",         "MSAS"};
    QByteArray timeSuffix; // "Z" after both times
    QByteArray lineEnd = "\r\n";
    int blankEvery = 0; // every n-th reading left blank
};

// A night from 22:00 local on 24 October 2026 to 04:00, every 5 minutes,
// 20.00 rising by a hundredth a step: over Berlin's change of clocks.
constexpr int kSteps = 6 * 12 + 12; // one hour more where the clocks go back

QByteArray field(const QByteArray &column, const QDateTime &utc, const QDateTime &local, int step,
                 const Variant &variant)
{
    const QString iso = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
    if (column == "UTC Date & Time")
        return utc.toString(iso).toLatin1() + variant.timeSuffix;
    if (column == "Local Date & Time")
        return local.toString(iso).toLatin1() + variant.timeSuffix;
    if (variant.blankEvery > 0 && step % variant.blankEvery == 1)
        return {};
    if (column == "MSAS")
        return QByteArray::number(20.0 + 0.01 * step, 'f', 2);
    if (column == "Counts" || column == "SequenceNumber")
        return QByteArray::number(step);
    return "3.5"; // temperatures, frequency, zero point
}

// Returns the file and the number of readings it holds.
QByteArray standardFile(const Variant &variant, int &readings)
{
    QByteArrayList header = {variant.firstLine,
                             "# URL: http://www.darksky.org/NSBM/sdf1.0.pdf",
                             "# Number of header lines: " + QByteArray::number(variant.headerLines),
                             "# This data is released under the following license: ",
                             "# Device type: ",
                             "# Instrument ID: test",
                             "# Data supplier: ",
                             "# Location name: ",
                             "# Position (lat, lon, elev(m)): 52.52, 13.40, 34",
                             "# Local timezone: " + variant.zone};
    while (header.size() < variant.headerLines - 3)
        header.append("# Comment: ");
    header.append("# " + variant.columns.join(", "));
    QByteArrayList units;
    for (const QByteArray &column : variant.columns)
        units.append(column.contains("Date") ? "YYYY-MM-DDTHH:mm:ss.fff" : "x");
    header.append("# " + units.join(";"));
    header.append("# END OF HEADER");

    const QTimeZone zone(variant.zone);
    const QDateTime start(QDate(2026, 10, 24), QTime(22, 0), zone);
    QByteArray file = header.join(variant.lineEnd) + variant.lineEnd;
    readings = 0;
    for (int step = 0; step < kSteps; ++step) {
        const QDateTime utc = start.addSecs(300 * step).toUTC();
        QByteArrayList fields;
        for (const QByteArray &column : variant.columns)
            fields.append(field(column, utc, utc.toTimeZone(zone), step, variant));
        readings += fields.last().isEmpty() && variant.columns.last() == "MSAS" ? 0 : 1;
        file += fields.join(";") + variant.lineEnd;
    }
    return file;
}

} // namespace

Q_DECLARE_METATYPE(Variant)

class SkyglowFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void exported_data();
    void exported();
    void drawn();
    void malformed_data();
    void malformed();

private:
    QProcess *plot(const QStringList &arguments);
    QTemporaryDir folder_;
};

// On a machine in Tokyo under a decimal-comma region: the zone must come
// from the file, the numbers stay with their points.
QProcess *SkyglowFilesTest::plot(const QStringList &arguments)
{
    auto *command = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo"));
    command->setProcessEnvironment(environment);
    command->start(QStringLiteral(NOXEL_PLOT_COMMAND), arguments);
    command->waitForFinished(120000);
    return command;
}

void SkyglowFilesTest::exported_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QByteArray>("firstRow"); // utc,local,mpsas as exported
    QTest::addColumn<QByteArrayList>("offsets");

    const QByteArray berlinFirst = "2026-10-24T20:00:00Z,2026-10-24T22:00:00+02:00,20.00";
    QTest::newRow("this monitor's kind") << Variant{} << berlinFirst << QByteArrayList{"+01:00", "+02:00"};
    Variant other;
    other.firstLine = "# Light Pollution Monitoring Data Format 1.0";
    other.headerLines = 36;
    other.zone = "America/Chicago";
    other.columns = {"UTC Date & Time",
                     "Local Date & Time",
                     "Enclosure Temperature",
                     "Sky Temperature",
                     "Counts",
                     "Frequency",
                     "MSAS",
                     "ZP",
                     "SequenceNumber"};
    other.timeSuffix = "Z";
    QTest::newRow("another logger's, 36 lines, extra columns, Z times")
        << other << QByteArray("2026-10-25T03:00:00Z,2026-10-24T22:00:00-05:00,20.00")
        << QByteArrayList{"-05:00"};
    Variant blanks;
    blanks.blankEvery = 7;
    blanks.lineEnd = "\n";
    QTest::newRow("blank values, LF line ends")
        << blanks << berlinFirst << QByteArrayList{"+01:00", "+02:00"};
}

void SkyglowFilesTest::exported()
{
    QFETCH(Variant, variant);
    QFETCH(QByteArray, firstRow);
    QFETCH(QByteArrayList, offsets);
    int readings = 0;
    const QString path = writeTestFile(folder_, QStringLiteral("night.dat"), standardFile(variant, readings));
    QProcess *exported = plot({path, QStringLiteral("--export=csv")});
    QCOMPARE(exported->exitCode(), 0);
    QCOMPARE(QString::fromUtf8(exported->readAllStandardError()), QString());

    QByteArrayList rows = exported->readAllStandardOutput().replace("\r\n", "\n").split('\n');
    QCOMPARE(rows.takeFirst(), QByteArray("utc,local,mpsas,csf,sky"));
    QCOMPARE(rows.takeLast(), QByteArray());
    QCOMPARE(rows.size(), readings);
    QVERIFY2(rows.first().startsWith(firstRow + ","), rows.first().constData());
    QDateTime before;
    QByteArrayList seen;
    for (const QByteArray &row : rows) {
        const QByteArrayList cells = row.split(',');
        const QDateTime utc = QDateTime::fromString(QString::fromLatin1(cells[0]), Qt::ISODate);
        QVERIFY2(!before.isValid() || utc > before, row.constData()); // UTC runs on through the repeated hour
        before = utc;
        const QByteArray offset = cells[1].right(6);
        if (!seen.contains(offset))
            seen.append(offset);
        QVERIFY(cells[2].contains('.'));
    }
    std::sort(seen.begin(), seen.end());
    QCOMPARE(seen, offsets);
    // The CSF is worked out from the readings, a hundredth a step.
    QVERIFY2(rows.last().split(',')[3] == "0.01", rows.last().constData());
}

void SkyglowFilesTest::drawn()
{
    int readings = 0;
    const QString path =
        writeTestFile(folder_, QStringLiteral("drawn.dat"), standardFile(Variant{}, readings));
    QProcess *drawn = plot({path, QStringLiteral("-o"), folder_.filePath(QStringLiteral("night.png")),
                            QStringLiteral("--summary=json")});
    QCOMPARE(drawn->exitCode(), 0);
    QVERIFY(drawn->readAllStandardError().contains(QByteArray::number(readings) + " readings drawn"));
}

void SkyglowFilesTest::malformed_data()
{
    QTest::addColumn<QByteArray>("file");
    int readings = 0;
    const QByteArray good = standardFile(Variant{}, readings);
    const QByteArrayList lines = good.split('\n');
    QTest::newRow("header cut short") << lines.mid(0, 20).join('\n');
    QByteArray noCount = good;
    noCount.replace("# Number of header lines: 35", "# Number of header lines: many");
    QTest::newRow("no number of header lines") << noCount;
    QByteArray noReading = good;
    noReading.replace(", MSAS\r\n", ", Brightness\r\n");
    QTest::newRow("no MSAS column") << noReading;
    QByteArray noUnits = good;
    noUnits.replace("# YYYY-MM-DDTHH:mm:ss.fff;YYYY-MM-DDTHH:mm:ss.fff;x;x;x;x\r\n", "# Comment: \r\n");
    QTest::newRow("no units line") << noUnits;
}

// The same exit code as a file that is no reading log, and a message that
// says what is wrong with it.
void SkyglowFilesTest::malformed()
{
    QFETCH(QByteArray, file);
    const QString path = writeTestFile(folder_, QStringLiteral("malformed.dat"), file);
    QProcess *exported = plot({path, QStringLiteral("--export=csv")});
    const QString notALog = writeTestFile(folder_, QStringLiteral("notalog.csv"), "hello\r\nworld\r\n");
    QProcess *refused = plot({notALog, QStringLiteral("--export=csv")});
    QCOMPARE(exported->exitCode(), refused->exitCode());
    QCOMPARE(exported->exitCode(), 3);
    QVERIFY2(exported->readAllStandardError().contains("is not a readable skyglow data file"),
             qPrintable(path));
    QCOMPARE(exported->readAllStandardOutput(), refused->readAllStandardOutput());
}

QTEST_GUILESS_MAIN(SkyglowFilesTest)
#include "tst_skyglowfiles.moc"
