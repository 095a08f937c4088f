// The night's summary (--summary=json, --summary) from generated nights with
// known answers: a night with a dark spell and cloud, a night of only
// clouds, a night with no reading at all, the darkest spell in the repeated
// autumn hour (Berlin by --tz, New York as the machine's own zone), and with
// --site a winter night in Berlin and a summer night above the Arctic Circle
// that has no astronomical night; all under a decimal-comma locale.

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

#include <functional>

namespace {

using Sky = std::function<std::pair<double, double>(const QDateTime &)>; // local moment -> mpsas, CSF

// Takes the wall-clock fields in the moment's own zone and drops the offset. Both passes through a
// repeated autumn hour therefore give the same fields: 02:20 in CEST and 02:20 in CET become one
// and the same local time.
LocalDateTime localOf(const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

// The log a monitor in `zone` writes every `step` seconds over the hours.
QByteArray logOf(const char *zone, const char *firstLocal, double hours, int step, const Sky &sky)
{
    // The text names a local time without a zone, so it is parsed first and its date and time are
    // then placed in `zone`. Parsing alone would place it in the zone of the machine that runs the
    // test.
    const QTimeZone timeZone(zone);
    const QDateTime first = QDateTime::fromString(QString::fromLatin1(firstLocal), Qt::ISODate);
    const qint64 start = QDateTime(first.date(), first.time(), timeZone).toSecsSinceEpoch();
    QByteArray log = QByteArray(kReadingLogHeader.data()) + "\r\n";
    // The loop walks through elapsed seconds, not clock time, so a repeated hour is logged twice.
    // Five hours from 2026-10-25 00:00 in Berlin end at 04:00 CET, not 05:00. The end itself is
    // left out: two hours at a step of 2 s give 3600 lines, the last one 2 s before the full hour.
    for (qint64 at = start; at < start + qint64(hours * 3600); at += step) {
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(at, timeZone);
        const auto [mpsas, csf] = sky(moment);
        // `sky` sees the moment with its offset, but the line holds only the local fields. The
        // generator can thus tell the two passes of a repeated hour apart where the log's text
        // cannot.
        log += QByteArray::fromStdString(composeLogLine(localOf(moment), mpsas, csf, RegionalSettings{}))
               + "\r\n";
    }
    return log;
}

// Compares the time of day alone, start included and end excluded, whatever the date. A span must
// not cross midnight: from 23:00 to 01:00 no time would match, so such a span has to be given as
// two.
bool within(const QDateTime &moment, int hour, int minute, int hourTo, int minuteTo)
{
    const QTime time = moment.time();
    return time >= QTime(hour, minute) && time < QTime(hourTo, minuteTo);
}

} // namespace

// Each test writes a generated log into `folder_` and starts the real plot command on it, so what
// is checked is the exit code, the standard output and the files written. Qt Test calls `summary`
// once for each row that `summary_data` adds; the other two slots run once.
class NightSummaryTest : public QObject
{
    Q_OBJECT

private slots:
    void summary_data();
    void summary();
    void summaryText();
    void oneSummaryANight();

private:
    // Leaves `exitCode` untouched if the log can't be written or the command doesn't finish, so
    // the caller has to set it beforehand to a value that no row expects.
    QJsonObject run(const QByteArray &log, const QStringList &options, const QByteArray &tz, int &exitCode);
    // Shared by all the tests and removed together with the test object. `run` overwrites the same
    // night.csv on every call, and `oneSummaryANight` reads that file again after `run` has
    // returned.
    QTemporaryDir folder_;
};

QJsonObject NightSummaryTest::run(const QByteArray &log, const QStringList &options, const QByteArray &tz,
                                  int &exitCode)
{
    const QString path = folder_.filePath(QStringLiteral("night.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(log) != log.size())
        return {};
    // Closing flushes the buffered bytes; without it the command could read a log that is cut
    // short.
    file.close();
    QProcess command;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // TZ sets the command's own zone, which counts for the rows that pass no --tz. Where a row
    // passes --tz=Europe/Berlin, UTC is set here, so that an ignored option would show up as a
    // wrong offset.
    environment.insert(QStringLiteral("TZ"), QString::fromLatin1(tz));
    // A decimal-comma region: the options and the JSON keep their points.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(NOXEL_PLOT_COMMAND),
                  QStringList{path, QStringLiteral("--summary=json")} + options);
    // False after two minutes, and also if the command could not be started at all.
    if (!command.waitForFinished(120000))
        return {};
    exitCode = command.exitCode();
    // Yields an empty object if the output isn't a JSON object. That includes the array printed
    // for a log of several nights, so the result is of use for a single night only.
    return QJsonDocument::fromJson(command.readAllStandardOutput()).object();
}

// `expected` lists just the fields a row is about. An invalid QVariant stands for a JSON null, a
// string for a moment with its offset, and anything else for a number.
void NightSummaryTest::summary_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QVariantMap>("expected");

    // 21:00 to 23:00, every 2 s: 20.00, but 21.50 from 21:20 to 21:30;
    // cloud (CSF 5) from 22:30.
    const QByteArray evening = logOf("Europe/Berlin", "2026-01-10T21:00:00", 2, 2, [](const QDateTime &at) {
        // Ten dark minutes of 120 leave the median at 20.0, and 30 cloudy ones leave 90 / 120 =
        // 0.75 clear. Every five-minute stretch within the dark spell is equally dark; the
        // earliest, at 21:20, is expected. The nelm of 5.49 belongs to the level of 20.0; 21.5
        // would give about 6.4.
        return std::pair{within(at, 21, 20, 21, 30) ? 21.5 : 20.0, within(at, 22, 30, 23, 0) ? 5.0 : 0.1};
    });
    QTest::newRow("a dark spell and cloud")
        << evening << QStringList{"--tz=Europe/Berlin"} << QByteArray("UTC") << 0
        << QVariantMap{{"darkest_mpsas", 21.5}, {"darkest_at", "2026-01-10T21:20:00+01:00"},
                       {"median_mpsas", 20.0},  {"clear_fraction", 0.75},
                       {"nelm", 5.49},          {"bortle_approx", 6}};
    // The cloudy half hour has CSF 5.0, which is below 5.5, so the whole log counts as clear.
    QTest::newRow("a higher cloud threshold, with a decimal comma")
        << evening << QStringList{"--tz=Europe/Berlin", "--cloud-threshold=5,5"} << QByteArray("UTC") << 0
        << QVariantMap{{"clear_fraction", 1.0}};
    QTest::newRow("only clouds") << logOf("Europe/Berlin", "2026-01-10T21:00:00", 1, 2,
                                          [](const QDateTime &) {
                                              // CSF 8 is above the default threshold of 2
                                              // throughout. The median still covers the cloudy
                                              // readings, and the clear fraction is a true 0.0
                                              // rather than null, because there were readings to
                                              // judge.
                                              return std::pair{18.0, 8.0};
                                          })
                                 << QStringList{} << QByteArray("Europe/Berlin") << 0
                                 << QVariantMap{{"median_mpsas", 18.0},
                                                {"clear_fraction", 0.0},
                                                {"darkest_mpsas", QVariant()},
                                                {"nelm", QVariant()},
                                                {"bortle_approx", QVariant()}};
    // With the header alone the command exits with 4 but still prints its JSON, every field listed
    // here being null. The dusk is null too, although a site is given.
    QTest::newRow("no reading at all") << QByteArray("Date Time, mpsas, CSF\r\n")
                                       << QStringList{"--site=52.52,13.40"} << QByteArray("UTC") << 4
                                       << QVariantMap{{"darkest_mpsas", QVariant()},
                                                      {"darkest_at", QVariant()},
                                                      {"median_mpsas", QVariant()},
                                                      {"clear_fraction", QVariant()},
                                                      {"nelm", QVariant()},
                                                      {"bortle_approx", QVariant()},
                                                      {"astronomical_dusk", QVariant()},
                                                      {"median_dark_mpsas", QVariant()}};
    // The autumn change: 02:20 to 02:30 is dark only the second time, in CET.
    QTest::newRow("darkest in the repeated hour, Berlin")
        << logOf("Europe/Berlin", "2026-10-25T00:00:00", 5, 10,
                 [](const QDateTime &at) {
                     // 3600 s east of UTC is CET, the second pass; the first one runs at 7200 s.
                     // Both write 02:20 into the log, so the +01:00 in the expected moment shows
                     // that the command told them apart.
                     const bool second = at.offsetFromUtc() == 3600;
                     return std::pair{second && within(at, 2, 20, 2, 30) ? 21.8 : 20.0, 0.0};
                 })
        << QStringList{"--tz=Europe/Berlin"} << QByteArray("UTC") << 0
        << QVariantMap{{"darkest_mpsas", 21.8}, {"darkest_at", "2026-10-25T02:20:00+01:00"}};
    QTest::newRow("darkest in the repeated hour, New York's own clock")
        << logOf("America/New_York", "2026-10-31T23:30:00", 4, 10,
                 [](const QDateTime &at) {
                     // Five hours behind UTC is the second pass here. The log starts at 23:30 in
                     // summer time and its four elapsed hours end at 02:30 in winter time, so it
                     // holds both passes from 01:00 to 02:00.
                     const bool second = at.offsetFromUtc() == -5 * 3600;
                     return std::pair{second && within(at, 1, 20, 1, 30) ? 21.8 : 20.0, 0.0};
                 })
        << QStringList{} << QByteArray("America/New_York") << 0
        << QVariantMap{{"darkest_mpsas", 21.8}, {"darkest_at", "2026-11-01T01:20:00-05:00"}};
    // Berlin, 15 to 16 January 2026: astronomical night 18:25:40 to 06:05:47
    // CET (PyEphem), the moon 8 % lit and rising only at 07:09. From 05:00 to
    // 06:00 a steady overcast throws the town's light back (20.0): cloud by
    // its level, an hour of the 11.67.
    QTest::newRow("a winter night in Berlin")
        << logOf("Europe/Berlin", "2026-01-15T16:00:00", 16, 10,
                 [](const QDateTime &at) {
                     double mpsas = 21.3;
                     // Two spans, since `within` can't cross midnight. Both lie outside the
                     // astronomical night, so the bright 15.0 must not pull the dark median below
                     // 21.3.
                     if (within(at, 16, 0, 18, 0) || within(at, 6, 30, 8, 0))
                         mpsas = 15.0; // twilight
                     if (within(at, 5, 0, 6, 0))
                         mpsas = 20.0; // overcast
                     // The CSF stays at 0.2 during the overcast as well, far below the threshold
                     // of 2, so it can't give the cloud away. One hour of 11.67 leaves 1 - 1 /
                     // 11.67 = 0.914 clear.
                     return std::pair{mpsas, 0.2};
                 })
        << QStringList{"--site=52.52,13.40,34"} << QByteArray("Europe/Berlin") << 0
        << QVariantMap{{"astronomical_dusk", "2026-01-15T18:25:40+01:00"},
                       {"astronomical_dawn", "2026-01-16T06:05:47+01:00"},
                       {"astronomical_night_hours", 11.67},
                       {"median_dark_mpsas", 21.3},
                       {"clear_fraction", 0.914},
                       {"nelm", 6.28},
                       {"bortle_approx", 4},
                       {"moon_illuminated_fraction", 0.08}};
    QTest::newRow("midsummer in Tromso: no astronomical night")
        << logOf("Europe/Oslo", "2026-06-21T22:00:00", 4, 10,
                 [](const QDateTime &) {
                     // No dark time means zero night hours but null, not zero, for the figures
                     // taken from the dark hours. The plain median over the whole log remains
                     // 12.0.
                     return std::pair{12.0, 0.0};
                 })
        << QStringList{"--site=69.65,18.96"} << QByteArray("Europe/Oslo") << 0
        << QVariantMap{{"astronomical_dusk", QVariant()},
                       {"astronomical_dawn", QVariant()},
                       {"astronomical_night_hours", 0.0},
                       {"median_dark_mpsas", QVariant()},
                       {"clear_fraction", QVariant()},
                       {"nelm", QVariant()},
                       {"median_mpsas", 12.0}};
}

void NightSummaryTest::summary()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, tz);
    QFETCH(int, exitCode);
    QFETCH(QVariantMap, expected);

    // Stays at -1 if `run` gives up early, so the comparison below fails at once instead of the
    // fields being looked up in an empty object.
    int exited = -1;
    const QJsonObject summary = run(log, options, tz, exited);
    QCOMPARE(exited, exitCode);
    for (auto field = expected.cbegin(); field != expected.cend(); ++field) {
        const QJsonValue value = summary.value(field.key());
        // A missing key gives an undefined value, which is not the same as null: a field without a
        // figure must still be present in the JSON.
        QVERIFY2(!value.isUndefined(), qPrintable(field.key()));
        const QVariant want = field.value();
        if (!want.isValid()) {
            QVERIFY2(value.isNull(), qPrintable(field.key()));
        } else if (want.typeId() == QMetaType::QString) {
            const QDateTime got = QDateTime::fromString(value.toString(), Qt::ISODate);
            const QDateTime wanted = QDateTime::fromString(want.toString(), Qt::ISODate);
            // The moment to the minute, the offset exactly.
            QVERIFY2(std::abs(got.secsTo(wanted)) <= 60, qPrintable(field.key() + ": " + value.toString()));
            // The difference above is taken between instants, so the same instant written in
            // another zone would pass it. The last six characters, such as +01:00, pin down the
            // offset.
            QCOMPARE(value.toString().right(6), want.toString().right(6));
        } else {
            // Leaves room for a figure rounded to two decimals: 0.91 passes for an expected 0.914.
            QVERIFY2(std::abs(value.toDouble() - want.toDouble()) < 0.011,
                     qPrintable(field.key() + ": " + QString::number(value.toDouble())));
        }
    }
}

// Starts the command directly because `run` always asks for JSON. Nothing is set in the
// environment here, so the zone comes from --tz alone.
void NightSummaryTest::summaryText()
{
    const QString path = folder_.filePath(QStringLiteral("text.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(logOf("Europe/Berlin", "2026-01-10T21:00:00", 1, 2, [](const QDateTime &) {
        // A constant sky makes all five-minute stretches equal, so the darkest one is expected to
        // start with the first reading, at 21:00:00.
        return std::pair{21.0, 0.1};
    }));
    file.close();
    QProcess command;
    command.start(QStringLiteral(NOXEL_PLOT_COMMAND),
                  {path, QStringLiteral("--summary"), QStringLiteral("--tz=Europe/Berlin"),
                   QStringLiteral("-o"), folder_.filePath(QStringLiteral("text.png"))});
    QVERIFY(command.waitForFinished(120000));
    QCOMPARE(command.exitCode(), 0);
    const QString text = QString::fromUtf8(command.readAllStandardOutput());
    // The line end is part of each text, so nothing may follow the figures on that line. The order
    // of the lines is not checked.
    for (const char *line : {"darkest 5 minutes: 21.00 mpsas from 2026-01-10T21:00:00+01:00\n",
                             "median: 21.00 mpsas\n", "clear (CSF at or below 2): 100 %\n",
                             "naked-eye limiting magnitude: 6.1 (Bortle class about 4, approximate)\n"})
        QVERIFY2(text.contains(QLatin1String(line)), qPrintable(text));
    // The text summary doesn't replace the plot: the image named by -o must be written as well.
    QVERIFY(QFile::exists(folder_.filePath(QStringLiteral("text.png"))));
}

// Three evenings of a station that logs around the clock: one summary for
// each night (noon to noon), not one set of figures for the whole log.
void NightSummaryTest::oneSummaryANight()
{
    // The log's last line is past noon of the 13th: a single reading, no
    // fourth night.
    const QByteArray log = logOf("Europe/Berlin", "2026-01-10T18:00:00", 64, 60,
                                 [](const QDateTime &at) {
                                     // The level follows the calendar day: 20.0 on the 10th, 21.0
                                     // on the 11th, 22.0 on the 12th and 23.0 on the 13th. The 64
                                     // hours end at 10:00 on the 13th.
                                     return std::pair{20.0 + at.date().day() - 10, 0.1};
                                 })
                           + "2026-01-13 12:30:00,15.00,0.10\r\n";
    int exited = -1;
    // Called to write night.csv and to check the exit code. The returned object is dropped, as
    // three nights come as an array, which is read from a second start below.
    run(log, {QStringLiteral("--tz=Europe/Berlin")}, "UTC", exited);
    QCOMPARE(exited, 0);
    QProcess command;
    command.start(QStringLiteral(NOXEL_PLOT_COMMAND),
                  {folder_.filePath(QStringLiteral("night.csv")), QStringLiteral("--summary=json"),
                   QStringLiteral("--tz=Europe/Berlin")});
    QVERIFY(command.waitForFinished(120000));
    const QJsonArray nights = QJsonDocument::fromJson(command.readAllStandardOutput()).array();
    // Checked before the loop, which takes three elements for granted.
    QCOMPARE(nights.size(), 3);
    const char *dates[] = {"2026-01-10", "2026-01-11", "2026-01-12"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject night = nights[i].toObject();
        QCOMPARE(night.value(QStringLiteral("night")).toString(), QString::fromLatin1(dates[i]));
        QCOMPARE(night.value(QStringLiteral("clear_method")).toString(), QStringLiteral("variability"));
    }
    // The night of the 10th runs to noon on the 11th: 20 until midnight, 21 after.
    QCOMPARE(nights[0].toObject().value(QStringLiteral("darkest_mpsas")).toDouble(), 21.0);
    // From noon on the 12th there are twelve hours at 22.0 and then ten at 23.0, so the median
    // stays at 22.0.
    QCOMPARE(nights[2].toObject().value(QStringLiteral("median_mpsas")).toDouble(), 22.0);

    // The same QProcess can start again because the first command has finished and its output has
    // been read.
    command.start(QStringLiteral(NOXEL_PLOT_COMMAND),
                  {folder_.filePath(QStringLiteral("night.csv")), QStringLiteral("--summary"),
                   QStringLiteral("--tz=Europe/Berlin")});
    QVERIFY(command.waitForFinished(120000));
    const QString text = QString::fromUtf8(command.readAllStandardOutput());
    QCOMPARE(text.count(QStringLiteral("night of ")), 3);
    QVERIFY2(text.startsWith(QLatin1String("night of 2026-01-10\ndarkest 5 minutes: 21.00 mpsas")),
             qPrintable(text));
}

// Runs on a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(NightSummaryTest)
#include "tst_nightsummary.moc"
