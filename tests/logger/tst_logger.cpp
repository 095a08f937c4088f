// noxel-zenitor-logger against the simulated logging meter: a whole
// download read back against the sky the meter stored and by the plot tool,
// its header from the station's options, one cut and resumed, the clock set,
// an erase refused and allowed, a meter of the plain model, and a port
// another program holds.

#include "loggingmeter.h"
#include "loggingmeterserver.h"
#include "meterport.h"
#include "metersimulator.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <cmath>
#include <memory>
#include <thread>

namespace {

// What one finished run of the logger left behind. The tests judge a run by its exit code together
// with a phrase from its text, since one code stands for several failures: 1 is returned for a
// silent record, for an erased meter and for a refused setting.
struct Run
{
    // Stays -1 when the logger hung, crashed or could not be started, so such a run cannot pass
    // for one of the codes 0 to 4 that the tests expect.
    int exitCode = -1;
    QString out;
    QString err;
};

// Every run ends on its own within this; a hang fails the test.
constexpr int kRunBoundMs = 120000;

// Blocks until the logger ends. The folder becomes its working directory, so relative output names
// and the default meter-413.csv land in the test's temporary directory, where a second run with
// the same folder finds them again.
Run runLogger(const QStringList &arguments, const QString &folder,
              const QProcessEnvironment &environment = {})
{
    QProcess logger;
    logger.setWorkingDirectory(folder);
    // An empty environment stands for "inherit ours". A caller that wants one variable changed
    // must start from systemEnvironment() and add to it, because a non-empty environment replaces
    // the inherited one entirely.
    QProcessEnvironment env = environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : environment;
    logger.setProcessEnvironment(env);
    logger.start(QStringLiteral(NOXEL_LOGGER), arguments);
    Run run;
    // False also comes back when the program could not be started at all, so this branch covers
    // that case as well as a hang.
    if (!logger.waitForFinished(kRunBoundMs)) {
        logger.kill();
        // Waits for the killed process to be gone before the QProcess object is destroyed.
        logger.waitForFinished();
        run.err = QStringLiteral("the logger did not finish");
        return run;
    }
    // After a crash exitCode() means nothing, so a crash is mapped to -1.
    run.exitCode = logger.exitStatus() == QProcess::NormalExit ? logger.exitCode() : -1;
    run.out = QString::fromLocal8Bit(logger.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(logger.readAllStandardError());
    return run;
}

// The output texts are filled in by one two-argument arg() call, so a "%3" that happens to stand
// in the logger's own output is not taken for a placeholder.
QByteArray describe(const Run &run)
{
    return QStringLiteral("exit %1\nout: %2\nerr: %3").arg(run.exitCode).arg(run.out, run.err).toLocal8Bit();
}

// A logging meter on a pty behind a link, or over TCP on loopback.
struct Meter
{
    // Must be declared before server: members are built in this order and server's constructor is
    // handed meter. Destruction runs the other way, so the server goes first.
    LoggingMeter meter;
    LoggingMeterServer server;
    Meter(const LoggingMeterSetup &setup, const LoggingFaults &faults = {})
        : meter(setup, faults), server(meter)
    {}
    // On a pty the link is always named "meter" inside dir, so two meters sharing a directory must
    // not be up at the same time. Over TCP dir is not used.
    bool start(bool overTcp, const QTemporaryDir &dir)
    {
        return overTcp ? server.startOnTcp("127.0.0.1")
                       : server.startOnPty(dir.filePath("meter").toStdString());
    }
    QString port() const { return QString::fromStdString(server.portName()); }
};

// The seed is fixed, so two meters built with the same arguments get the same setup. A test that
// needs different records under the same numbers changes the seed on the returned copy, and other
// fields such as eraseMs or driftPpm are set the same way.
LoggingMeterSetup setupOf(std::uint64_t records, int intervalSeconds = 300, double offset = 0)
{
    LoggingMeterSetup setup;
    setup.records = records;
    setup.seed = 7;
    setup.recordIntervalSeconds = intervalSeconds;
    setup.clockOffsetSeconds = offset;
    return setup;
}

// The CSV's rows, each split at its commas.
QList<QStringList> csvRows(const QString &path)
{
    // A file that cannot be opened gives no rows, the same as one holding only its heading.
    // Callers therefore have to check the number of rows or the logger's own count, since a loop
    // over an empty list checks nothing.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Starts at 1 to pass over the heading line. The empty piece after the last line feed is
    // dropped below, and trimming also takes off a carriage return.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (!line.isEmpty())
            rows.append(QString::fromLatin1(line).split(QLatin1Char(',')));
    }
    return rows;
}

// Reads the digits of a time as if they were UTC, whatever the machine's zone. The tests use it on
// local columns too: the difference between a local and a UTC column read this way is the zone's
// offset.
qint64 utcMsOf(const QString &iso)
{
    QDateTime moment = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // Changes only what the digits are taken to mean and does not shift them. Without it a text
    // with no zone suffix would be read in the machine's own zone.
    moment.setTimeSpec(Qt::UTC);
    return moment.toMSecsSinceEpoch();
}

// Checks every row against the sky the meter stored: the record's true UTC
// (within the clock measurement's error), reading and temperature.
void compareWithTruth(const QList<QStringList> &rows, const LoggingMeter &meter)
{
    // A failed check in here returns from this helper only. Qt Test records the failure, but the
    // calling test runs on to its next line.
    for (const QStringList &row : rows) {
        // Comes first because the lines below index the row up to column 5.
        QCOMPARE(row.size(), 8);
        const std::uint64_t index = row[0].toULongLong();
        const LoggingMeter::Truth truth = meter.truthOf(index);
        const qint64 errorMs = utcMsOf(row[1]) - truth.utcMs;
        // A correction left out would show clearly: the meter set 40.37 s ahead would be off by
        // about 40370 ms against the 200 ms allowed.
        QVERIFY2(std::llabs(errorMs) < 200,
                 qPrintable(row.join(',') + " off by " + QString::number(errorMs)));
        // QCOMPARE on doubles forgives only rounding noise, so the CSV has to carry the stored
        // value without losing digits.
        QCOMPARE(row[4].toDouble(), truth.mpsas);
        QCOMPARE(row[5].toDouble(), truth.temperatureC);
    }
}

// The community standard file read by the format's own rules, as another
// station's reader would: the header's length from its third line, the
// columns by ";", the times as ISO 8601 with milliseconds.
struct StandardFile
{
    QStringList header;
    QList<QStringList> data;
    QString fault; // empty when the file keeps the rules
};

// Stops at the first broken rule and then returns both lists empty with fault set, so callers look
// at fault before they use header or data.
StandardFile readStandardFile(const QString &path)
{
    StandardFile file;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {{}, {}, "cannot open " + path};
    const QByteArray bytes = in.readAll();
    // The required CR LF at the end also turns away an empty file, and it guarantees the empty
    // last piece that the split below produces and removeLast() takes away.
    if (bytes.contains('\t') || !bytes.endsWith("\r\n"))
        return {{}, {}, "a tab, or no CR LF at the end"};
    // The cast matters where char is signed: a byte of 128 or more would be negative there and
    // slip under the limit.
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) > 126)
            return {{}, {}, "not ASCII"};
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    for (QByteArray &line : lines) {
        // A size of 1 is a line holding nothing but its carriage return, that is, a blank line.
        if (!line.endsWith('\r') || line.size() == 1)
            return {{}, {}, "a line without CR LF, or a blank line"};
        line.chop(1);
    }
    if (lines.size() < 3 || lines[0] != "# Community Standard Skyglow Data Format 1.0"
        || !lines[2].startsWith("# Number of header lines: "))
        return {{}, {}, "not the standard file's first lines"};
    // The prefix tested above is 26 characters long, so the count begins at index 26. Text that is
    // no number gives 0, which the check for fewer than 3 lines then refuses.
    const int headerLines = lines[2].mid(26).toInt();
    // The count includes the closing line, so a header of 35 lines must have "# END OF HEADER" at
    // index 34.
    if (headerLines < 3 || lines.size() < headerLines || lines[headerLines - 1] != "# END OF HEADER")
        return {{}, {}, "the header does not end where its third line says"};
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromLatin1(lines[i]);
        if (i < headerLines) {
            if (!line.startsWith("# "))
                return {{}, {}, "a header line without its hash: " + line};
            file.header.append(line);
        } else {
            // The split keeps empty fields, so a record without counts and frequency still has six
            // columns.
            file.data.append(line.split(';'));
        }
    }
    return file;
}

// Whether the local time of a data line lies this far ahead of its UTC.
qint64 localAheadSeconds(const QStringList &line)
{
    // Both columns are read as UTC, so their difference is the offset: 22:00 in the first and
    // 23:00 in the second give 3600. West of Greenwich the result is negative.
    return (utcMsOf(line[1]) - utcMsOf(line[0])) / 1000;
}

// The plot tool's export of the standard file: one row a record, over the
// same span of time, its local times in the zone the header names (the
// export gives whole seconds).
void readBackByThePlotTool(const QTemporaryDir &dir, const StandardFile &standard)
{
    // Expects night.dat in dir already, so the download must have run with --output=night. As in
    // any helper, a failed check ends this function and not the test that called it.
    QProcess plot;
    plot.start(QStringLiteral(NOXEL_PLOT),
               {dir.filePath("night.dat"), "--export=csv", "-o", dir.filePath("table.csv")});
    QVERIFY(plot.waitForFinished(kRunBoundMs));
    QVERIFY2(plot.exitCode() == 0, plot.readAllStandardError().constData());
    const QList<QStringList> table = csvRows(dir.filePath("table.csv"));
    QCOMPARE(table.size(), standard.data.size());
    // Compares the first and the last row only, in the UTC and the local column. Dividing by 1000
    // cuts the milliseconds off, so 12.987 s in the standard file matches an exported 12 and not a
    // rounded 13.
    for (const qsizetype row : {qsizetype{0}, table.size() - 1})
        for (const int column : {0, 1})
            QCOMPARE(utcMsOf(table[row][column]) / 1000, utcMsOf(standard.data[row][column]) / 1000);
}

} // namespace

// Each test builds its own temporary directory and its own simulated meter, so no state passes
// from one test to the next and they may run alone or in any order. A slot ending in _data
// supplies the rows for the test of the same name, which then runs once for each row.
class LoggerTest : public QObject
{
    Q_OBJECT

private slots:
    void downloadsEveryRecord_data()
    {
        QTest::addColumn<bool>("overTcp");
        QTest::newRow("pty") << false;
        QTest::newRow("tcp") << true;
    }

    // Of 800 records one holds nothing and one stays silent, so 798 must arrive. The one at 300 is
    // disturbed too but has to be present in the end.
    void downloadsEveryRecord()
    {
        QFETCH(bool, overTcp);
        QTemporaryDir dir;
        const std::uint64_t records = 800;
        LoggingFaults faults;
        faults.unwrittenAt = 100;
        faults.silentAt = 200;
        faults.cutAt = 300;
        // The meter's clock runs 40.37 s ahead, so the correction reported below carries the
        // opposite sign. The pattern -40.3xx leaves the measurement 70 ms of room on one side and
        // just under 30 ms on the other.
        Meter meter(setupOf(records, 300, 40.37), faults);
        QVERIFY(meter.start(overTcp, dir));
        // The station's zone given apart from the machine's: the local column
        // follows the station.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TZ", "America/New_York");
        const Run run = runLogger({"download", "-c=" + meter.port(), "--output=night", "--tz=Europe/Berlin",
                                   "--instrument-id=Hochfeld-1", "--data-supplier=Anna Weber, Sternwarte",
                                   "--location-name=Hochfeld", "--device-type=Noxel logging meter",
                                   "--field-of-view=20", "--filter=HOYA CM-500", "--time-sync=GPS",
                                   "--licence=CC BY 4.0", "--site=47.8,11.1,620", "--offset=0,11"},
                                  dir.path(), env);
        // The silent record leaves the download short of whole.
        QVERIFY2(run.exitCode == 1 && run.err.contains("1 record never answered"), describe(run));
        QVERIFY2(run.out.contains("798 records written")
                     && run.out.contains("1 held nothing, 1 could not be read"),
                 describe(run));
        QVERIFY2(run.out.contains(QRegularExpression("Clock correction: -40\\.3\\d\\d s")), describe(run));

        const QList<QStringList> rows = csvRows(dir.filePath("night.csv"));
        QCOMPARE(rows.size(), 798);
        QSet<std::uint64_t> indices;
        for (const QStringList &row : rows)
            indices.insert(row[0].toULongLong());
        // Equal sizes mean that no record was written twice, for instance when one was asked for
        // again.
        QCOMPARE(indices.size(), rows.size());
        QVERIFY(!indices.contains(100) && !indices.contains(200) && indices.contains(300));
        compareWithTruth(rows, meter.meter);

        const StandardFile standard = readStandardFile(dir.filePath("night.dat"));
        QVERIFY2(standard.fault.isEmpty(), qPrintable(standard.fault));
        QCOMPARE(standard.header.size(), 35);
        // Exactly one such line is allowed, so a correction that was written twice would fail as
        // well.
        QVERIFY(standard.header.filter(QRegularExpression("^# Comment: Clock correction: -40\\.3")).size()
                == 1);
        QVERIFY(standard.header.contains("# Meter readout test ix: i,00000002,00000003,00000056,00000413"));
        // The values are those given on the command line, some of them in normal form: the decimal
        // comma of --offset=0,11 becomes 0.11, and the latitude 47.8 is written with five
        // decimals.
        for (const char *line :
             {"# This data is released under the following license: CC BY 4.0",
              "# Device type: Noxel logging meter", "# Instrument ID: Hochfeld-1",
              "# Data supplier: Anna Weber, Sternwarte", "# Location name: Hochfeld",
              "# Position (lat, lon, elev(m)): 47.80000, 11.10000, 620", "# Local timezone: Europe/Berlin",
              "# Time Synchronization: GPS", "# Filters per channel: HOYA CM-500",
              "# Field of view (degrees): 20", "# Cover offset value: 0.11"})
            QVERIFY2(standard.header.contains(line), qPrintable(standard.header.join('\n')));
        // The loop below walks both files with one index, so their lengths have to agree first.
        QCOMPARE(standard.data.size(), rows.size());
        const QTimeZone berlin("Europe/Berlin");
        const QRegularExpression iso("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$");
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList &line = standard.data[i];
            QCOMPARE(line.size(), 6);
            QVERIFY2(iso.match(line[0]).hasMatch() && iso.match(line[1]).hasMatch(),
                     qPrintable(line.join(';')));
            // The standard file carries no record number, so the number comes from the CSV row at
            // the same place. This holds only while both files list the records in the same order.
            const LoggingMeter::Truth truth = meter.meter.truthOf(rows[i][0].toULongLong());
            QVERIFY(std::llabs(utcMsOf(line[0]) - truth.utcMs) < 200);
            // The offset is asked for at each record's own moment, so the check stays right on
            // either side of a clock change.
            QCOMPARE(localAheadSeconds(line),
                     berlin.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMsOf(line[0]), Qt::UTC)));
            // Compared as text, so the number of decimals counts too: one for the temperature, two
            // for the reading.
            QCOMPARE(line[2], QString::number(truth.temperatureC, 'f', 1));
            QVERIFY(line[3].isEmpty() && line[4].isEmpty()); // a stored record tells no counts or frequency
            QCOMPARE(line[5], QString::number(truth.mpsas, 'f', 2));
        }
        readBackByThePlotTool(dir, standard);
    }

    void localTimesFollowTheZone_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::newRow("clocks go forward") << true;
        QTest::newRow("clocks go back") << false;
    }

    // A zone whose clocks change in the middle of the stored records, and a
    // region that writes decimal commas: UTC runs on, the local column skips
    // or repeats its hour, every number keeps its point.
    void localTimesFollowTheZone()
    {
        QFETCH(bool, forward);
        QTemporaryDir dir;
        const std::uint64_t records = 240;
        // 240 records a minute apart span four hours. The change is set at the full hour at or
        // before the middle record, so at least about 60 records lie before it and 120 from it on.
        Meter meter(setupOf(records, 60));
        QVERIFY(meter.start(false, dir));
        // A POSIX rule with the change at the middle record's hour: one
        // hour ahead of UTC in winter, two in summer.
        const qint64 middleUtc = meter.meter.truthOf(records / 2).utcMs / 1000;
        // Rounded down to a full hour because the rule below names its change by the hour alone.
        const qint64 changeUtc = middleUtc - middleUtc % 3600;
        const qint64 beforeAhead = forward ? 3600 : 7200;
        // A POSIX rule gives the change in the local time that holds just before it. With the
        // clocks one hour ahead, a change at 20:00 UTC is written as 21:00.
        const QDateTime changeLocal = QDateTime::fromSecsSinceEpoch(changeUtc + beforeAhead, Qt::UTC);
        static const int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
        // The J form counts days from 1 and leaves out 29 February, so the table for a common year
        // serves in leap years too: 10 March is 59 + 10 = 69.
        const int julian = kDaysBefore[changeLocal.date().month() - 1] + changeLocal.date().day();
        // POSIX offsets are reversed, so XST-1 lies one hour east of UTC, and XDT is by default
        // one hour further. The other change is put at the edge of the year, at J365/23 or J1/0,
        // to keep it away from the records.
        const QString rule =
            forward ? QStringLiteral("XST-1XDT,J%1/%2,J365/23").arg(julian).arg(changeLocal.time().hour())
                    : QStringLiteral("XST-1XDT,J1/0,J%1/%2").arg(julian).arg(changeLocal.time().hour());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No --tz is given in this test, so the logger has to take the zone from TZ.
        env.insert("TZ", rule);
        env.insert("LC_ALL", "de_DE.UTF-8");
        const Run run = runLogger({"download", "-c=" + meter.port(), "--output=zone"}, dir.path(), env);
        QVERIFY2(run.exitCode == 0, describe(run));

        const StandardFile standard = readStandardFile(dir.filePath("zone.dat"));
        QVERIFY2(standard.fault.isEmpty(), qPrintable(standard.fault));
        const QList<QStringList> rows = csvRows(dir.filePath("zone.csv"));
        QCOMPARE(standard.data.size(), int(records));
        QCOMPARE(rows.size(), int(records));
        for (int i = 0; i < rows.size(); ++i) {
            const qint64 utc = utcMsOf(standard.data[i][0]) / 1000;
            // Swaps the two offsets after the change: 10800 - 3600 = 7200 and 10800 - 7200 = 3600.
            const qint64 ahead = utc < changeUtc ? beforeAhead : 10800 - beforeAhead;
            QVERIFY2(localAheadSeconds(standard.data[i]) == ahead, qPrintable(standard.data[i].join(';')));
            // The CSV has its UTC in column 1 and its local time in column 2, one further on than
            // in the standard file, where the reading sits in column 5 and not 4.
            QCOMPARE((utcMsOf(rows[i][2]) - utcMsOf(rows[i][1])) / 1000, ahead);
            QVERIFY2(standard.data[i][5].contains('.') && rows[i][4].contains('.'),
                     qPrintable(rows[i].join(',')));
        }
    }

    void resumesAfterThePulledCable_data()
    {
        QTest::addColumn<bool>("overTcp");
        QTest::newRow("pty") << false;
        QTest::newRow("tcp") << true;
    }

    void resumesAfterThePulledCable()
    {
        QFETCH(bool, overTcp);
        QTemporaryDir dir;
        const std::uint64_t records = 600;
        LoggingFaults faults;
        faults.pullAt = 555;
        Meter meter(setupOf(records), faults);
        QVERIFY(meter.start(overTcp, dir));
        // Both runs use the same arguments and folder. That is how the second one finds the file
        // the first left behind and continues it.
        const QStringList arguments = {"download", "-c=" + meter.port()};
        const Run cut = runLogger(arguments, dir.path());
        QVERIFY2(cut.exitCode == 3 && cut.err.contains("stopped answering at record 555 of 600"),
                 describe(cut));
        // Records count from 0, so a cable pulled at record 555 leaves 0 to 554, which is 555
        // rows.
        QCOMPARE(csvRows(dir.filePath("meter-413.csv")).size(), 555);

        meter.server.plugIn();
        // The counter runs on over both runs, so the requests of the second are found as a
        // difference: 1 + 45 + 2 = 48.
        const int asked = meter.meter.requestCount("L4");
        const Run resumed = runLogger(arguments, dir.path());
        // The count reported is that of the whole file, not of the 45 records this run added.
        QVERIFY2(resumed.exitCode == 0 && resumed.out.contains("600 records written"), describe(resumed));
        // The last one written once more, to be sure the meter still holds
        // it; from the record after it on; the two an erase compares.
        QCOMPARE(meter.meter.requestCount("L4") - asked, 1 + 600 - 555 + 2);
        const QList<QStringList> rows = csvRows(dir.filePath("meter-413.csv"));
        QCOMPARE(rows.size(), 600);
        // Each row's number must equal its place, which shows that nothing was left out or
        // repeated where the two runs meet.
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i][0].toInt(), i);
        compareWithTruth(rows, meter.meter);
    }

    // A slow line (a radio link, a long cable run at a low rate): each
    // answer takes most of the reply's time bound, and none is lost.
    void downloadsOverASlowLine()
    {
        QTemporaryDir dir;
        Meter meter(setupOf(20));
        meter.server.setLineBaud(4800);
        QVERIFY(meter.start(false, dir));
        const Run run = runLogger({"download", "-c=" + meter.port()}, dir.path());
        // Exit code 0 matters here: a record given up as silent would have ended the run with 1.
        QVERIFY2(run.exitCode == 0 && run.out.contains("20 records written"), describe(run));
        compareWithTruth(csvRows(dir.filePath("meter-413.csv")), meter.meter);
    }

    // The same meter erased and filled again since: other records under the
    // same numbers are not taken for the rest of the old ones.
    void refusesToContinueOtherRecords()
    {
        QTemporaryDir dir;
        {
            // The inner scope takes the first meter down before the second one claims the same
            // link path. The directory lives on, and with it the CSV of the first download.
            Meter before(setupOf(50));
            QVERIFY(before.start(false, dir));
            const Run run = runLogger({"download", "-c=" + before.port()}, dir.path());
            QVERIFY2(run.exitCode == 0, describe(run));
        }
        // 80 records against 50 look like a meter that simply went on logging, so the count alone
        // cannot give the erase away. Only the contents differ, through the other seed.
        LoggingMeterSetup refilled = setupOf(80);
        refilled.seed = 8;
        Meter after(refilled);
        QVERIFY(after.start(false, dir));
        const Run run = runLogger({"download", "-c=" + after.port()}, dir.path());
        QVERIFY2(run.exitCode == 1 && run.err.contains("it was erased since"), describe(run));
        // The refused run must leave the old file as it was, with its 50 rows.
        QCOMPARE(csvRows(dir.filePath("meter-413.csv")).size(), 50);
    }

    void setsTheClock_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("driftPpm");
        QTest::newRow("40 s ahead") << 40.0 << 0.0;
        // 50 ppm is 50 microseconds in each second, so even ten seconds of drift add only 0.5 ms,
        // far below the 0.1 s allowed at the end.
        QTest::newRow("40 s behind, drifting") << -40.0 << 50.0;
    }

    void setsTheClock()
    {
        QFETCH(double, offset);
        QFETCH(double, driftPpm);
        QTemporaryDir dir;
        LoggingMeterSetup setup = setupOf(10, 300, offset);
        setup.driftPpm = driftPpm;
        Meter meter(setup);
        QVERIFY(meter.start(false, dir));
        const QString port = "-c=" + meter.port();

        const Run info = runLogger({"info", port}, dir.path());
        // The pattern takes 39.900 to 40.099 with either sign in front, so one line serves both
        // rows. The sign itself is checked in the output of set-clock.
        QVERIFY2(info.exitCode == 0
                     && info.out.contains(QRegularExpression("(39\\.9\\d\\d|40\\.0\\d\\d) s against UTC")),
                 describe(info));
        QVERIFY2(info.out.contains("Records: 10 stored of 1000000"), describe(info));

        const Run set = runLogger({"set-clock", port}, dir.path());
        QVERIFY2(set.exitCode == 0, describe(set));
        // The plus sign is escaped because the text goes into a regular expression, where a bare
        // one would mean repetition.
        QVERIFY2(set.out.contains(
                     QRegularExpression(QStringLiteral("Clock was %1(39\\.9|40\\.0)\\d\\d s against UTC")
                                            .arg(offset > 0 ? "\\+" : "-"))),
                 describe(set));
        QVERIFY2(set.out.contains(QRegularExpression("now [+-]0\\.\\d\\d\\d s")), describe(set));
        // The meter's own clock, not only what the logger measured.
        QVERIFY2(std::fabs(meter.meter.clockOffsetSeconds()) < 0.1,
                 QByteArray::number(meter.meter.clockOffsetSeconds()));
    }

    // The rows with exit code 1 reach the meter and are not taken by it, while 2 marks a command
    // that gives nothing to set.
    void setsWhatItLogs_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("shown"); // by info afterwards, or the error
        QTest::newRow("trigger") << QStringList{"--trigger=15min"} << 0
                                 << "Trigger mode: every 15 minutes on the clock";
        QTest::newRow("interval") << QStringList{"--interval-seconds=120"} << 0 << "Intervals: 120 s, 5 min";
        QTest::newRow("threshold, a decimal comma")
            << QStringList{"--threshold=17,6"} << 0 << "Threshold: 17.60 mpsas";
        QTest::newRow("no such trigger")
            << QStringList{"--trigger=sometimes"} << 1 << "did not take the trigger mode sometimes";
        QTest::newRow("nothing to set") << QStringList{} << 2 << "set what?";
        QTest::newRow("a threshold too large")
            << QStringList{"--threshold=1e9"} << 1 << "did not take the threshold";
    }

    void setsWhatItLogs()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        Meter meter(setupOf(5));
        QVERIFY(meter.start(false, dir));
        const Run set = runLogger(QStringList{"set", "-c=" + meter.port()} + arguments, dir.path());
        QVERIFY2(set.exitCode == exitCode, describe(set));
        // A refused setting has nothing to show afterwards, so the test ends with the error text.
        if (exitCode != 0) {
            QVERIFY2(set.err.contains(shown), describe(set));
            return;
        }
        // A separate run asks the meter again, so the value shown comes from the meter and not
        // from what the first run remembered.
        const Run info = runLogger({"info", "-c=" + meter.port()}, dir.path());
        QVERIFY2(info.out.contains(shown), describe(info));
    }

    void erasesOnlyAfterAWholeDownload()
    {
        QTemporaryDir dir;
        LoggingMeterSetup setup = setupOf(300);
        // Keeps the meter busy for 1.2 s, long enough that the logger has to ask for the busy flag
        // more than once, as checked below.
        setup.eraseMs = 1200;
        Meter meter(setup);
        QVERIFY(meter.start(false, dir));
        const QString port = "-c=" + meter.port();

        const Run refused = runLogger({"erase", port, "--yes"}, dir.path());
        QVERIFY2(refused.exitCode == 4 && refused.err.contains("erase refused: there is no download"),
                 describe(refused));
        const Run download = runLogger({"download", port}, dir.path());
        QVERIFY2(download.exitCode == 0, describe(download));
        // Nobody at a terminal and no --yes: nothing is erased.
        const Run unconfirmed = runLogger({"erase", port}, dir.path());
        QVERIFY2(unconfirmed.exitCode == 4 && unconfirmed.err.contains("not without --yes"),
                 describe(unconfirmed));
        // Both refusals must come before the erase command is sent. The exit code alone would not
        // show that, so the meter's own count is checked.
        QCOMPARE(meter.meter.requestCount("L2"), 0);

        const Run erased = runLogger({"erase", port, "--yes"}, dir.path());
        QVERIFY2(erased.exitCode == 0 && erased.out.contains("the meter holds 0 records"), describe(erased));
        QCOMPARE(meter.meter.requestCount("L2"), 1);
        QCOMPARE(meter.meter.recordCount(), 0U);
        // The busy flag was watched until the erase was over.
        QVERIFY(meter.meter.requestCount("L6") >= 2);

        // The records downloaded are gone now: the old download no longer
        // allows an erase, nor does it take new records.
        const Run again = runLogger({"download", port}, dir.path());
        QVERIFY2(again.exitCode == 1 && again.err.contains("it was erased since"), describe(again));
    }

    // With --force the missing download is no obstacle, where the same command without it is
    // refused with exit code 4.
    void forcedEraseOfRecordsNotDownloaded()
    {
        QTemporaryDir dir;
        Meter meter(setupOf(50));
        QVERIFY(meter.start(true, dir));
        const Run erased = runLogger({"erase", "-c=" + meter.port(), "--yes", "--force"}, dir.path());
        QVERIFY2(erased.exitCode == 0, describe(erased));
        QCOMPARE(meter.meter.recordCount(), 0U);
    }

    void neverSleepsUnconfirmed()
    {
        QTemporaryDir dir;
        Meter meter(setupOf(5));
        QVERIFY(meter.start(false, dir));
        // The logger's input is a pipe from QProcess and not a terminal, so nobody can confirm. It
        // must end with exit code 4 and send nothing.
        const Run run = runLogger({"sleep", "-c=" + meter.port()}, dir.path());
        QVERIFY2(run.exitCode == 4, describe(run));
        QCOMPARE(meter.meter.requestCount("Ls"), 0);
    }

    // No meter is started for these rows. Each mistake has to be named with exit code 2 though
    // nothing was set up at the ports given.
    void commandLineMistakes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no command") << QStringList{"-c=/dev/ttyUSB0"} << "no command given";
        QTest::newRow("no port") << QStringList{"info"} << "no port given";
        QTest::newRow("a monitor's option") << QStringList{"info", "-c=COM7", "-t=3"} << "bad argument: -t=3";
        QTest::newRow("an unknown option")
            << QStringList{"info", "-c=COM7", "--yess"} << "bad argument: --yess";
        QTest::newRow("a second command") << QStringList{"info", "erase", "-c=COM7"} << "bad argument: erase";
        QTest::newRow("an interval not a number") << QStringList{"set", "-c=COM7", "--interval-seconds=5s"}
                                                  << "bad argument: --interval-seconds=5s";
        QTest::newRow("the monitor's own file")
            << QStringList{"download", "-c=COM7", "--skyglow-log"} << "bad argument: --skyglow-log";
        QTest::newRow("a zone no one knows") << QStringList{"download", "-c=COM7", "--tz=Europe/Atlantis"}
                                             << "this machine knows no such zone";
        QTest::newRow("a site off the globe")
            << QStringList{"download", "-c=COM7", "--site=95,13"} << "bad --site value \"95,13\"";
        // A tab would break the standard file, whose reader above refuses one anywhere, so it is
        // turned away on the command line.
        QTest::newRow("a tab in the header")
            << QStringList{"download", "-c=COM7", "--location-name=a\tb"} << "bad --location-name value";
    }

    void commandLineMistakes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const Run run = runLogger(arguments, dir.path());
        QVERIFY2(run.exitCode == 2 && run.err.contains(message), describe(run));
    }

    void plainMeterIsToldApart_data()
    {
        QTest::addColumn<bool>("answersReadings");
        QTest::addColumn<QString>("message");
        QTest::newRow("the plain model") << true << "does not answer L1x: it is not the data-logging model";
        QTest::newRow("nothing at all") << false << "no meter answers on";
    }

    void plainMeterIsToldApart()
    {
        QFETCH(bool, answersReadings);
        QFETCH(QString, message);
        QTemporaryDir dir;
        MeterSimulator plain;
        QVERIFY(plain.start());
        // Without this the simulator answers readings like the plain model. Both rows end with
        // exit code 1, so only the message tells a meter of the wrong kind from no meter at all.
        if (!answersReadings)
            plain.setDefault(Reply::silent());
        const Run run = runLogger({"info", "-c=" + QString::fromStdString(plain.portPath())}, dir.path());
        QVERIFY2(run.exitCode == 1 && run.err.contains(message), describe(run));
    }

    void waitsForAMonitorsExchange_data()
    {
        QTest::addColumn<bool>("overTcp");
        QTest::addColumn<int>("heldMs"); // -1: until the logger has given up
        QTest::addColumn<int>("exitCode");
        QTest::newRow("pty, one exchange") << false << 800 << 0;
        QTest::newRow("tcp, one exchange") << true << 800 << 0;
        QTest::newRow("pty, held") << false << -1 << 1;
        QTest::newRow("tcp, held") << true << -1 << 1;
    }

    // A monitor holds the port for one exchange each reading cycle; the
    // logger waits that out, and leaves a port held longer to its holder.
    void waitsForAMonitorsExchange()
    {
        QFETCH(bool, overTcp);
        QFETCH(int, heldMs);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        Meter meter(setupOf(5));
        QVERIFY(meter.start(overTcp, dir));
        // Opened in the test's own process before the logger starts, so the logger finds the port
        // taken at its first try.
        MeterPort monitor;
        monitor.open(meter.port().toStdString());
        QVERIFY(monitor.isOpen());
        // Stays empty when the port is to be held throughout. joinable() is then false and the
        // join below is passed over.
        std::thread release;
        if (heldMs >= 0)
            release = std::thread([&] {
                // Needs its own thread because runLogger blocks this one. The thread refers to
                // heldMs and monitor on this stack, so it has to be joined before the test
                // returns.
                std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
                monitor.close();
            });
        const Run run = runLogger({"info", "-c=" + meter.port()}, dir.path());
        if (release.joinable())
            release.join();
        // Comes after the join, so the two calls of close() cannot overlap. In the held rows this
        // is what lets the port go, once the logger has given up.
        monitor.close();
        // Checked only after the join: a failed check returns at once, and destroying a
        // std::thread that can still be joined ends the whole program.
        QVERIFY2(run.exitCode == exitCode, describe(run));
        // The held port shows itself differently on each transport: over TCP the connection is
        // refused, on a pty the port is reported as in use.
        if (exitCode != 0)
            QVERIFY2(run.err.contains(overTcp ? "refused" : "in use"), describe(run));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The include after it brings in
// the meta-object code that Q_OBJECT requires when the class is defined in a source file.
QTEST_GUILESS_MAIN(LoggerTest)
#include "tst_logger.moc"
