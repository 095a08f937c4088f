/*
 * Checks how command line arguments become skyglow settings, and which values are refused. Each
 * row of settings_data goes through parseCommandLine and skyglowSettings inside summary, which
 * flattens the result into one line of text that settings compares with the expected one.
 * serialFieldFlag stops after parseCommandLine and looks at the parsed options themselves.
 */
#include "skyglowsettings.h"

#include <QtTest>

using Args = std::vector<std::string>;
// Qt has to know the type before it can be a test column. The macro specialises a Qt template and
// therefore stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Args)

namespace {

// Prints up to six significant digits without trailing zeros, so 13.40 shows as 13.4; an absent
// value shows as "-".
QByteArray number(const std::optional<double> &value)
{
    return value ? QByteArray::number(*value) : QByteArray("-");
}

// What the settings hold, in one line, or "problem: ..." for a refusal.
QByteArray summary(const Args &arguments)
{
    // Filled in by skyglowSettings; it is read only when no settings come back.
    std::string problem;
    const std::optional<SkyglowSettings> settings = skyglowSettings(parseCommandLine(arguments), problem);
    if (!settings)
        return "problem: " + QByteArray::fromStdString(problem);
    const SkyglowHeader &header = settings->header;
    // An empty folder name is not the same as none: "--skyglow-log" alone gives "folder=", while
    // leaving the option out gives "no file".
    QByteArray text = settings->folder ? "folder=" + QByteArray::fromStdString(*settings->folder) : "no file";
    // Each of the eight texts gets its bar even when empty, so a value can be told by its
    // position: "no file" and eight bars mean that none was given. A further part such as the site
    // follows after a ninth bar.
    for (const std::string *value :
         {&header.instrumentId, &header.dataSupplier, &header.locationName, &header.deviceType,
          &header.fieldOfView, &header.filter, &header.timeSynchronization, &header.licence})
        text += "|" + QByteArray::fromStdString(*value);
    // The site shows only if it has reached both the settings and the header's position, so a row
    // with a site tests both.
    if (settings->site != std::nullopt && header.position != std::nullopt)
        text += "|site " + number(settings->site->latitude) + " " + number(settings->site->longitude) + " "
                + number(settings->site->elevation);
    if (settings->timeZone)
        text += "|tz " + QByteArray::fromStdString(*settings->timeZone);
    // Whether there is an offset is asked of the settings, but the number comes from the header,
    // so a value missing from the header shows as a mismatch.
    if (settings->coverOffset)
        text += "|offset " + number(header.coverOffset);
    return text;
}

} // namespace

class SkyglowSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void settings_data()
    {
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("nothing") << Args{} << QByteArray("no file||||||||");
        QTest::newRow("the working folder") << Args{"--skyglow-log"} << QByteArray("folder=||||||||");
        QTest::newRow("a folder, the header") << Args{"--skyglow-log=/srv/sky",
                                                      "--instrument-id=Hilltop-1",
                                                      "--data-supplier=Hilltop Astronomy Club",
                                                      "--location-name=Hilltop, Germany",
                                                      "--device-type=USB meter",
                                                      "--field-of-view=20",
                                                      "--filter=HOYA CM-500",
                                                      "--time-sync=NTP",
                                                      "--licence=ODbL 1.0"}
                                              << QByteArray("folder=/srv/sky|Hilltop-1|Hilltop Astronomy "
                                                            "Club|Hilltop, Germany|USB meter|20|HOYA "
                                                            "CM-500|NTP|ODbL 1.0");
        QTest::newRow("site, zone, offset")
            << Args{"--site=52.52,13.40,34", "--tz=America/Argentina/Buenos_Aires", "--offset=0.1"}
            << QByteArray("no file|||||||||site 52.52 13.4 34|tz America/Argentina/Buenos_Aires|offset 0.1");
        // The offset is a single number, so its comma can be read as a decimal point. In the site
        // the comma separates the numbers, a space may follow it, and a missing elevation counts
        // as 0.
        QTest::newRow("site without elevation, south and west, offset with a comma")
            << Args{"--site=-33.9, -18.4", "--offset=-0,25"}
            << QByteArray("no file|||||||||site -33.9 -18.4 0|offset -0.25");
        QTest::newRow("zone with a sign")
            << Args{"--tz=Etc/GMT-2"} << QByteArray("no file|||||||||tz Etc/GMT-2");

        QTest::newRow("site with one number")
            << Args{"--site=52.52"}
            << QByteArray(
                   "problem: bad --site value \"52.52\": give the site as LAT,LON[,ELEVATION] with decimal "
                   "points, degrees north and east and metres, for example --site=52.52,13.40,34");
        const QByteArray badSite = "problem: bad --site value";
        // The first value is a site written with decimal commas, which falls into four numbers.
        // Next come numbers out of range for latitude, longitude and elevation, then bad
        // spellings: a point with no digit after it, letters, empty parts, a wrong separator and
        // an exponent.
        for (const char *site : {"52,52,13,40", "91,0", "0,181", "0,0,9001", "0,0,-501", "52.,13", "a,b", ",",
                                 "52.52;13.40", "1e1,2"})
            QTest::newRow(qPrintable(QStringLiteral("site %1").arg(QLatin1String(site))))
                << Args{std::string("--site=") + site} << badSite;
        const QByteArray badZone = "problem: bad --tz value";
        // Slashes are fine between the parts of a zone name, as in the Buenos Aires row, but not
        // at its start or end; empty names, ".." parts and spaces are refused as well.
        for (const char *zone : {"", "Europe/../../etc/passwd", "/etc/localtime", "Europe Berlin", "Europe/"})
            QTest::newRow(qPrintable(QStringLiteral("zone \"%1\"").arg(QLatin1String(zone))))
                << Args{std::string("--tz=") + zone} << badZone;
        const QByteArray badOffset = "problem: bad --offset value";
        // The limit lies between 5, which the row "offset 5" accepts, and 5.1. "nan" and "inf" are
        // listed because common number parsers accept them, and "1,000.5" because it mixes comma
        // and point.
        for (const char *offset : {"", "5.1", "-6", "0.1.2", "nan", "inf", "1,000.5"})
            QTest::newRow(qPrintable(QStringLiteral("offset \"%1\"").arg(QLatin1String(offset))))
                << Args{std::string("--offset=") + offset} << badOffset;
        QTest::newRow("offset 5") << Args{"--offset=5"} << QByteArray("no file|||||||||offset 5");

        QTest::newRow("a letter beyond ASCII")
            << Args{"--location-name=M\xc3\xbcnchen"}
            << QByteArray(
                   "problem: bad --location-name value \"M\xc3\xbcnchen\": the skyglow file takes up to 90 "
                   "printable ASCII characters, no tab");
        QTest::newRow("a tab") << Args{"--filter=a\tb"} << QByteArray("problem: bad --filter value");
        QTest::newRow("too long") << Args{"--data-supplier=" + std::string(91, 'x')}
                                  << QByteArray("problem: bad --data-supplier value");
        // The filter is the sixth of the eight texts, hence six bars before it and two after. 90
        // characters pass, and 91 are refused in the row above.
        QTest::newRow("90 characters")
            << Args{"--filter=" + std::string(90, 'x')} << "no file||||||" + QByteArray(90, 'x') + "||";
        // The id becomes the start of a file name, so its rules are stricter than those for the
        // other texts: separators, a leading dot, a colon and even a space are refused, though a
        // supplier may contain spaces.
        for (const char *id : {"../up", "a/b", "a\\b", ".hidden", "two words", "a:b"})
            QTest::newRow(qPrintable(QStringLiteral("instrument id \"%1\"").arg(QLatin1String(id))))
                << Args{std::string("--instrument-id=") + id}
                << QByteArray("problem: bad --instrument-id value");
    }

    void settings()
    {
        QFETCH(Args, arguments);
        QFETCH(QByteArray, expected);
        const QByteArray got = summary(arguments);
        // A refusal is compared only by its beginning, so most such rows can name just the option
        // and leave out the explanation. Accepted settings must match in full.
        if (expected.startsWith("problem: "))
            QVERIFY2(got.startsWith(expected), got.constData());
        else
            QCOMPARE(got, expected);
    }

    // The flag takes no value, and the long options keep their case.
    void serialFieldFlag_data()
    {
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("ignored");
        QTest::newRow("not given") << Args{} << false << 0;
        QTest::newRow("given") << Args{"--accept-serial-field"} << true << 0;
        // An unwanted value does not switch the flag on; the whole option lands among the ignored
        // ones, just like one in the wrong case.
        QTest::newRow("with a value") << Args{"--accept-serial-field=1"} << false << 1;
        QTest::newRow("case kept") << Args{"--Accept-Serial-Field"} << false << 1;
    }

    void serialFieldFlag()
    {
        QFETCH(Args, arguments);
        QFETCH(bool, accepted);
        QFETCH(int, ignored);
        const CommandLineOptions options = parseCommandLine(arguments);
        QCOMPARE(options.acceptSerialField, accepted);
        // QCOMPARE wants the same type on both sides, hence the cast from the container's size
        // type.
        QCOMPARE(static_cast<int>(options.ignoredLongOptions.size()), ignored);
    }
};

QTEST_APPLESS_MAIN(SkyglowSettingsTest)
#include "tst_skyglowsettings.moc"
