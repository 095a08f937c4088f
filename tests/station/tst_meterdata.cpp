// The station on the simulated meter for everything the meter measures and
// says of itself: the identity asked once a port, the temperature published
// (and absent, never 0, when the reply carries none), a unit that adds its
// serial number, and a night over the autumn change of clocks written into
// the community standard skyglow file. That file is read back by a reader
// written here from the format's published facts, not from the monitor's
// writer, and by the plot tool.

#include "metersimulator.h"
#include "silencenotice.h"
#include "skysnapshot.h"
#include "station.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

constexpr int kExchangeBoundMs = 30000;

// A station on a simulated meter in a working folder of its own.
class StationOnTheMeter
{
public:
    explicit StationOnTheMeter(StationSettings settings = {}) : previousFolder_(QDir::currentPath())
    {
        QDir::setCurrent(folder_.path());
        meter.setDefault(Reply::good("21.37"));
        meter.start();
        station = std::make_unique<Station>(StationServices{RegionalSettings{}, &board, std::move(settings)});
        station->createReadingLog();
    }
    ~StationOnTheMeter()
    {
        station.reset();
        QDir::setCurrent(previousFolder_);
    }

    // One cycle on the calling thread; `at` (UTC ms) stands in for the clock.
    StationCycle cycle(std::optional<qint64> at = std::nullopt, const std::string &port = {})
    {
        MeterExchange exchange = station->exchangeNow(port.empty() ? meter.portPath() : port);
        if (at) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(*at, QTimeZone("Europe/Berlin"));
            exchange.finishedAtUnixMs = *at;
            exchange.finishedAt = {local.date().year(), local.date().month(),  local.date().day(),
                                   local.time().hour(), local.time().minute(), local.time().second()};
        }
        return station->completeCycle(exchange, {"2", "19"});
    }

    QString path(const QString &name) const { return folder_.filePath(name); }

    MeterSimulator meter;
    SnapshotBoard board;
    std::unique_ptr<Station> station;

private:
    QString previousFolder_;
    QTemporaryDir folder_;
};

// The standard file as its published facts describe it, read without the
// monitor's code: the header whole, then the data lines' fields by name.
struct StandardFile
{
    QString problem; // empty for a file that keeps the format
    QMap<QString, QString> header;
    QList<QMap<QString, QString>> lines;
};

StandardFile readStandardFile(const QString &path)
{
    StandardFile read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.problem = QStringLiteral("cannot open");
        return read;
    }
    const QByteArray bytes = file.readAll();
    for (const char c : bytes) {
        if ((c < 32 && c != '\r' && c != '\n') || static_cast<unsigned char>(c) > 126)
            read.problem = QStringLiteral("a byte that is not printable ASCII");
    }
    if (!bytes.endsWith("\r\n") || bytes.count('\n') != bytes.count("\r\n"))
        read.problem = QStringLiteral("a line that does not end in CR LF");
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    for (QByteArray &line : lines) {
        line.chop(1);
        if (line.trimmed().isEmpty())
            read.problem = QStringLiteral("a blank line");
    }
    if (lines.size() < 35 || lines[0] != "# Community Standard Skyglow Data Format 1.0"
        || lines[2] != "# Number of header lines: 35" || lines[34] != "# END OF HEADER") {
        read.problem = QStringLiteral("not the 35-line header");
        return read;
    }
    for (int i = 0; i < 35; ++i) {
        const qsizetype colon = lines[i].indexOf(": ");
        if (!lines[i].startsWith("# "))
            read.problem = QStringLiteral("a header line without \"# \"");
        if (colon > 0)
            read.header.insert(QString::fromLatin1(lines[i].mid(2, colon - 2)),
                               QString::fromLatin1(lines[i].mid(colon + 2)));
    }
    const QStringList names = QString::fromLatin1(lines[32].mid(2)).split(QStringLiteral(", "));
    for (int i = 35; i < lines.size(); ++i) {
        const QStringList fields = QString::fromLatin1(lines[i]).split(QLatin1Char(';'));
        if (fields.size() != names.size()) {
            read.problem = QStringLiteral("a data line without its six fields");
            continue;
        }
        QMap<QString, QString> line;
        for (int f = 0; f < names.size(); ++f)
            line.insert(names[f], fields[f]);
        read.lines.append(line);
    }
    return read;
}

QDateTime isoMs(const QString &text, const QTimeZone &zone)
{
    QDateTime moment = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    moment.setTimeZone(zone);
    return moment;
}

StationSettings skyglowSettingsFor(const QString &folder)
{
    StationSettings settings;
    settings.skyglow.folder = folder.toStdString();
    settings.skyglow.timeZone = "Europe/Berlin";
    settings.skyglow.header.instrumentId = "Hilltop-1";
    settings.skyglow.header.dataSupplier = "Hilltop Astronomy Club";
    settings.skyglow.site = SitePosition{52.52, 13.40, 34};
    settings.skyglow.header.position = settings.skyglow.site;
    settings.skyglow.coverOffset = 0.11;
    settings.skyglow.header.coverOffset = 0.11;
    return settings;
}

} // namespace

class MeterDataTest : public QObject
{
    Q_OBJECT

private slots:
    // A unit that answers gives its identity once a port; one that does not
    // costs one exchange and is not asked again until the port changes.
    void identityAskedOncePerPort_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("a unit that answers") << true;
        QTest::newRow("an older unit that does not") << false;
    }

    void identityAskedOncePerPort()
    {
        QFETCH(bool, answers);
        StationOnTheMeter s;
        if (!answers) {
            s.meter.setIdentity(std::nullopt);
            s.meter.setCalibration(std::nullopt);
        }
        for (int i = 0; i < 3; ++i)
            QVERIFY(s.cycle().outcome);
        QCOMPARE(s.meter.requestCount(), 3);
        QCOMPARE(s.meter.identityRequestCount(), 1);
        QCOMPARE(s.meter.calibrationRequestCount(), 1);

        const auto sky = s.board.latest();
        QCOMPARE(sky->temperatureCelsius, std::optional<double>(12.3));
        QCOMPARE(sky->meterSerialNumber, answers ? std::optional<std::uint64_t>(413) : std::nullopt);
        QCOMPARE(sky->meterModel, answers ? std::optional<std::uint64_t>(3) : std::nullopt);
        QCOMPARE(sky->meterFeatureLevel, answers ? std::optional<std::uint64_t>(1) : std::nullopt);
        QCOMPARE(sky->meterFirmware, answers ? std::string("2-3-1") : std::string());
        QCOMPARE(sky->meterCalibrationOffset, answers ? std::optional<double>(17.6) : std::nullopt);
        QCOMPARE(sky->meterCalibration, answers ? std::string(kDefaultCalibration) : std::string());

        // Another meter on another port is asked afresh, once.
        MeterSimulator other;
        other.setDefault(Reply::good("20.00"));
        QVERIFY(other.start());
        other.setIdentity("i,00000004,00000003,00000080,00012345");
        for (int i = 0; i < 2; ++i)
            QVERIFY(s.cycle(std::nullopt, other.portPath()).outcome);
        QCOMPARE(other.identityRequestCount(), 1);
        QCOMPARE(s.board.latest()->meterSerialNumber, std::optional<std::uint64_t>(12345));
        QCOMPARE(s.meter.identityRequestCount(), 1);
    }

    // A reply whose temperature field is missing or no number: absent, never 0.
    void aMissingTemperatureIsAbsent()
    {
        StationOnTheMeter s;
        s.meter.setDefault(Reply::line("r, 21.37m,0000022921Hz,0000000020c,0000000.000s,  ---.-C"));
        QVERIFY(s.cycle().outcome);
        QCOMPARE(s.board.latest()->temperatureCelsius, std::nullopt);
    }

    // A unit that adds its serial number: no reading, and the notice says
    // how to read it; with the option, its first six fields are the reading.
    void serialNumberField_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("by default") << false;
        QTest::newRow("--accept-serial-field") << true;
    }

    void serialNumberField()
    {
        QFETCH(bool, accepted);
        StationSettings settings;
        settings.acceptSerialField = accepted;
        StationOnTheMeter s(settings);
        s.meter.setSerialField(true);
        for (int i = 0; i < kSilentCycles; ++i) {
            const StationCycle cycle = s.cycle();
            QCOMPARE(cycle.outcome.has_value(), accepted);
        }
        if (accepted) {
            QCOMPARE(s.board.latest()->reading, 21.37);
            QVERIFY(!s.station->silenceNotice());
        } else {
            QVERIFY(s.station->silenceNotice());
            QVERIFY2(s.station->silenceNotice()->find("--accept-serial-field") != std::string::npos,
                     s.station->silenceNotice()->c_str());
        }
    }

    // From noon to the next noon over the autumn change in Berlin, every
    // half hour and through the repeated hour: one file, read back by the
    // format's own rules; the cycle after the next noon opens the next.
    void nightOverTheAutumnChange()
    {
        QTemporaryDir sky;
        StationOnTheMeter s(skyglowSettingsFor(sky.path()));
        const QTimeZone berlin("Europe/Berlin");
        const qint64 noon = QDateTime(QDate(2026, 10, 24), QTime(12, 0), berlin).toMSecsSinceEpoch() + 250;
        constexpr int kHalfHours = 50; // 25 hours of UTC from 12:00 CEST to 12:00 CET
        for (int i = 0; i < kHalfHours; ++i)
            QVERIFY(s.cycle(noon + qint64(i) * 1800000).outcome);
        QVERIFY(s.cycle(noon + qint64(kHalfHours) * 1800000).outcome); // 12:00:00.250 CET on the 25th

        QCOMPARE(QDir(sky.path()).entryList({QStringLiteral("*.dat")}),
                 QStringList({"Hilltop-1_2026-10-24.dat", "Hilltop-1_2026-10-25.dat"}));
        const QString night = sky.path() + QStringLiteral("/Hilltop-1_2026-10-24.dat");
        const StandardFile read = readStandardFile(night);
        QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
        QCOMPARE(read.header.value(QStringLiteral("Instrument ID")), QStringLiteral("Hilltop-1"));
        QCOMPARE(read.header.value(QStringLiteral("Local timezone")), QStringLiteral("Europe/Berlin"));
        QCOMPARE(read.header.value(QStringLiteral("Position (lat, lon, elev(m))")),
                 QStringLiteral("52.52000, 13.40000, 34"));
        QCOMPARE(read.header.value(QStringLiteral("Cover offset value")), QStringLiteral("0.11"));
        QCOMPARE(read.header.value(QStringLiteral("Meter serial number")), QStringLiteral("413"));
        QCOMPARE(read.header.value(QStringLiteral("Meter readout test ix")),
                 QString::fromLatin1(kDefaultIdentity));
        QCOMPARE(read.header.value(QStringLiteral("Meter readout test cx")),
                 QString::fromLatin1(kDefaultCalibration));
        QCOMPARE(read.lines.size(), kHalfHours);

        QStringList localTimes;
        for (int i = 0; i < read.lines.size(); ++i) {
            const QMap<QString, QString> &line = read.lines[i];
            const QDateTime utc = isoMs(line.value(QStringLiteral("UTC Date & Time")), QTimeZone::utc());
            QCOMPARE(utc.toMSecsSinceEpoch(), noon + qint64(i) * 1800000);
            const QString local = line.value(QStringLiteral("Local Date & Time"));
            QCOMPARE(local, utc.toTimeZone(berlin).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            localTimes.append(local);
            // The meter's own values from their fields, not the cover's offset.
            QCOMPARE(line.value(QStringLiteral("MSAS")), QStringLiteral("21.37"));
            QCOMPARE(line.value(QStringLiteral("Temperature")), QStringLiteral("12.3"));
            QCOMPARE(line.value(QStringLiteral("Frequency")), QStringLiteral("3.31"));
            QCOMPARE(line.value(QStringLiteral("Counts")), QStringLiteral("1"));
        }
        // 02:30 comes twice, summer and winter time, while UTC ran on.
        QCOMPARE(localTimes.count(QStringLiteral("2026-10-25T02:30:00.250")), 2);

        // The reading log is what it always was.
        QFile log(s.path(QString::fromStdString(s.station->logFileName())));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readLine(), QByteArray("Date Time, mpsas, CSF\r\n"));
        QCOMPARE(log.readLine().count(','), 2);

        // The plot tool reads it in the header's zone on a machine in Tokyo.
        QProcess plot;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo"));
        plot.setProcessEnvironment(environment);
        plot.start(QStringLiteral(NOXEL_PLOT_COMMAND), {night, QStringLiteral("--export=csv")});
        QVERIFY(plot.waitForFinished(120000));
        QCOMPARE(plot.exitCode(), 0);
        const QList<QByteArray> rows = plot.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(rows.size(), kHalfHours + 1);
        QVERIFY2(rows[1].startsWith("2026-10-24T10:00:00Z,2026-10-24T12:00:00+02:00,21.37,"),
                 rows[1].constData());
        QVERIFY2(rows.last().contains("T11:30:00+01:00,21.37,"), rows.last().constData());
    }
};

QTEST_GUILESS_MAIN(MeterDataTest)
#include "tst_meterdata.moc"
