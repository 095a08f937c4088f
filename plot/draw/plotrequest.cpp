/*
 * Turns the command line into a PlotRequest, or into a complaint on standard error and no request.
 * plotRequestFrom() rewrites the arguments into what Qt's parser can take, has help, version and
 * parse errors answered, sets the defaults and then lets the three read functions fill in the
 * rest. Each of them returns false through fail() at its first wrong value, which ends the
 * reading. They share the parser, the Options and the request, and readPicture() depends on what
 * was set there before it.
 */
#include "plotrequest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Stands when --size is not given. The help text of --size names the same 1200x600, so the two
// change together.
const QSize kDefaultSize(1200, 600);
// Larger pictures than this are more than any screen or printer needs, and
// more than a QImage can hold.
constexpr int kLargestSide = 16384;
constexpr int kSmallestSide = 16;

// Printed when no log is named, when several are named without --calendar or --export, or when -o
// is missing where it is needed. --help is built by Qt from the options instead, so a new option
// needs a place in both.
const char kUsage[] =
    "usage: noxel-zenitor-plot LOG.csv -o PLOT.png|PLOT.svg [--size=WIDTHxHEIGHT] [--tz=ZONE]\n"
    "         [--site=LAT,LON[,ELEVATION]] [--summary[=json]] [--cloud-threshold=CSF] [--offset=MAG]\n"
    "       noxel-zenitor-plot LOG.csv... --calendar -o PLOT.png|PLOT.svg [options]\n"
    "       noxel-zenitor-plot LOG.csv... --export=csv [-o TABLE.csv] [options]";

std::optional<QSize> sizeFrom(const QString &text)
{
    // At most five digits a side keep toInt() from overflowing; the range is checked afterwards.
    // "1600x800" passes, "20000x600" matches here but fails as wider than 16384, and "1600X800"
    // does not match.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    const auto fits = [](int side) { return side >= kSmallestSide && side <= kLargestSide; };
    if (!fits(size.width()) || !fits(size.height()))
        return std::nullopt;
    return size;
}

// Holds the options together, so that the read functions ask the parser by the same definitions
// that plotRequestFrom() registers. An option added here must also go into the addOptions() call
// there, or the parser does not know it.
struct Options
{
    QCommandLineOption output{
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("the picture to write, a .png or .svg file (with --export, the .csv table)"),
        QStringLiteral("FILE")};
    QCommandLineOption size{QStringLiteral("size"),
                            QStringLiteral("the picture's size in pixels (default 1200x600)"),
                            QStringLiteral("WIDTHxHEIGHT")};
    QCommandLineOption tz{QStringLiteral("tz"),
                          QStringLiteral("the time zone the log was written in (default: this machine's)"),
                          QStringLiteral("ZONE")};
    QCommandLineOption site{QStringLiteral("site"),
                            QStringLiteral("where the meter stands, in degrees north and east and metres: "
                                           "shades twilight and the moon"),
                            QStringLiteral("LAT,LON[,ELEVATION]")};
    QCommandLineOption summary{QStringLiteral("summary"),
                               QStringLiteral("prints a summary for each night; --summary=json for scripts")};
    // "--summary=json" arrives here: Qt's parser knows no optional values.
    QCommandLineOption summaryForm{QStringLiteral("summary-form"), QString(), QStringLiteral("FORM")};
    QCommandLineOption cloudThreshold{
        QStringLiteral("cloud-threshold"),
        QStringLiteral("judges by the monitor's CSF alone: cloudy above this (by default the readings' "
                       "shape over 5-minute blocks, and a CSF above 2)"),
        QStringLiteral("CSF")};
    QCommandLineOption exportTable{QStringLiteral("export"),
                                   QStringLiteral("writes the readings as a table for other tools: csv"),
                                   QStringLiteral("FORMAT")};
    QCommandLineOption calendar{QStringLiteral("calendar"),
                                QStringLiteral("draws many logs as a heat map, one row per night")};
    QCommandLineOption offset{QStringLiteral("offset"),
                              QStringLiteral("adds MAG to every reading used (a cover glass: 0.1)"),
                              QStringLiteral("MAG")};
};

// One number alone: a decimal comma, as a decimal-comma region writes it, is
// as good as a point.
std::optional<double> numberFrom(QString text)
{
    if (text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.')))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool number = false;
    const double value = text.toDouble(&number);
    if (!number || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool fail(const QString &message)
{
    complain(message);
    return false;
}

bool readPicture(const QCommandLineParser &parser, const Options &options, PlotRequest &request)
{
    // Without -o a summary is enough, or an export, whose table then goes to standard output.
    // --calendar with --summary still needs a picture's name and gets the usage text. This returns
    // before --size is looked at.
    if (!parser.isSet(options.output))
        return (request.summary != SummaryForm::None && !request.calendar) || request.exportCsv
                   ? true
                   : fail(QString::fromLatin1(kUsage));
    request.plotPath = parser.value(options.output);
    if (request.exportCsv) {
        return request.plotPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
                   ? true
                   : fail(QStringLiteral("%1: the table's name must end in .csv").arg(request.plotPath));
    }
    const std::optional<PlotFormat> format = plotFormatFor(request.plotPath);
    if (!format)
        return fail(QStringLiteral("%1: the picture's name must end in .png or .svg").arg(request.plotPath));
    request.format = *format;
    if (parser.isSet(options.size)) {
        const std::optional<QSize> pixels = sizeFrom(parser.value(options.size));
        if (!pixels) {
            return fail(QStringLiteral("%1: give the size as WIDTHxHEIGHT, each from %2 to %3 pixels, for "
                                       "example 1600x800")
                            .arg(parser.value(options.size))
                            .arg(kSmallestSide)
                            .arg(kLargestSide));
        }
        request.size = *pixels;
    }
    return true;
}

// An option that is not given leaves the request as it came: this machine's zone, no site, the
// default rule and an offset of 0.
bool readSky(const QCommandLineParser &parser, const Options &options, PlotRequest &request)
{
    if (parser.isSet(options.tz)) {
        const std::optional<LogZone> zone = namedLogZone(parser.value(options.tz));
        if (!zone) {
            return fail(QStringLiteral("%1: no such time zone; give its name as in Europe/Berlin or "
                                       "America/New_York")
                            .arg(parser.value(options.tz)));
        }
        request.zone = *zone;
    }
    if (parser.isSet(options.site)) {
        request.site = siteFrom(parser.value(options.site));
        if (!request.site) {
            return fail(
                QStringLiteral("%1: give the site as LAT,LON[,ELEVATION] with decimal points, degrees "
                               "north and east (south and west negative) and metres, for example "
                               "--site=52.52,13.40,34")
                    .arg(parser.value(options.site)));
        }
    }
    if (parser.isSet(options.cloudThreshold)) {
        const std::optional<double> threshold = numberFrom(parser.value(options.cloudThreshold));
        if (!threshold || *threshold < 0) {
            return fail(QStringLiteral("%1: give the cloud threshold as a CSF of 0 or more, with a decimal "
                                       "point or comma, for example --cloud-threshold=2.5")
                            .arg(parser.value(options.cloudThreshold)));
        }
        // Giving a threshold at all turns on the judging by CSF alone, whatever its number;
        // SiteSkyLevels then learns no clear sky even with --site.
        request.rule = SkyRule{true, *threshold};
    }
    if (parser.isSet(options.offset)) {
        const std::optional<double> offset = numberFrom(parser.value(options.offset));
        // Both ends are allowed, and the sign is kept: "-0,25" comes out as -0.25 and makes the
        // readings smaller by that.
        if (!offset || std::abs(*offset) > 5) {
            return fail(QStringLiteral("%1: give the offset in magnitudes, from -5 to 5, with a decimal "
                                       "point or comma, for example --offset=0.1")
                            .arg(parser.value(options.offset)));
        }
        request.offset = *offset;
    }
    return true;
}

bool readSummary(const QCommandLineParser &parser, const Options &options, PlotRequest &request)
{
    if (!parser.isSet(options.summary) && !parser.isSet(options.summaryForm))
        return true;
    // Without --summary=FORM the value is empty, so a plain --summary means text, and so does
    // "--summary=" with nothing after it. When both --summary and --summary=json are given, json
    // wins.
    const QString form = parser.value(options.summaryForm);
    if (form.isEmpty())
        request.summary = SummaryForm::Text;
    else if (form == QLatin1String("json"))
        request.summary = SummaryForm::Json;
    else
        return fail(
            QStringLiteral("--summary=%1: the summary is --summary (text) or --summary=json").arg(form));
    return true;
}

} // namespace

// The message is an argument and not the format, so a % in a file name is printed as it stands.
// The line's end is added here; messages come without one.
void complain(const QString &message)
{
    std::fprintf(stderr, "noxel-zenitor-plot: %s\n", qPrintable(message));
}

std::optional<Site> siteFrom(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[-+]?\\d+(\\.\\d+)?$"));
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    for (const QString &part : parts) {
        if (!number.match(part.trimmed()).hasMatch())
            return std::nullopt;
    }
    // Without a third part the elevation is 0 m. The limits below are inclusive, so the poles and
    // 180 degrees east or west pass.
    Site site{parts[0].toDouble(), parts[1].toDouble(), parts.size() == 3 ? parts[2].toDouble() : 0.0};
    if (std::abs(site.latitude) > 90 || std::abs(site.longitude) > 180 || site.elevation < -500
        || site.elevation > 9000)
        return std::nullopt;
    return site;
}

namespace {

// What QCommandLineParser::process() does, printed by the tool itself: Qt's
// own turns into a message box on Windows wherever it sees no console of
// its own (under Wine, a scheduled task), and a command-line tool's words
// belong on its output whatever started it. Ends the tool as process() does.
void answerHelpVersionOrError(QCommandLineParser &parser, const QStringList &arguments,
                              const QCommandLineOption &help, const QCommandLineOption &version)
{
    const QString name = QCoreApplication::applicationName();
    // A parse error goes before --help and --version, so an unknown option beside --help ends with
    // the error and a failure status.
    if (!parser.parse(arguments)) {
        std::fputs(qPrintable(name + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n')), stderr);
        std::exit(EXIT_FAILURE);
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::exit(EXIT_SUCCESS);
    }
    if (parser.isSet(version)) {
        std::fputs(
            qPrintable(name + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n')),
            stdout);
        std::exit(EXIT_SUCCESS);
    }
}

} // namespace

std::optional<PlotRequest> plotRequestFrom(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Draws Noxel Zenitor reading logs: mpsas and CSF against local time, or a season as a heat map."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("LOG"), QStringLiteral("the reading log (.csv) to draw"));
    Options options;
    // Hidden because it is only the form that --summary=FORM is rewritten to below, not something
    // to type.
    options.summaryForm.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({options.output, options.size, options.tz, options.site, options.summary,
                       options.summaryForm, options.cloudThreshold, options.calendar, options.exportTable,
                       options.offset});
    QStringList arguments = app.arguments();
    for (QString &argument : arguments) {
        // 9 is the length of "--summary", so the equals sign and the value stay: "--summary=json"
        // becomes "--summary-form=json". A plain "--summary" does not match and stays a flag.
        if (argument.startsWith(QLatin1String("--summary=")))
            argument.replace(0, 9, QStringLiteral("--summary-form"));
    }
    answerHelpVersionOrError(parser, arguments, help, version);

    PlotRequest request;
    request.size = kDefaultSize;
    request.zone = systemLogZone();
    request.logPaths = parser.positionalArguments();
    request.calendar = parser.isSet(options.calendar);
    // Settled before the logs are counted and before readPicture() runs, as both depend on
    // exportCsv.
    if (parser.isSet(options.exportTable)) {
        if (parser.value(options.exportTable) != QLatin1String("csv")) {
            complain(QStringLiteral("--export=%1: the one table there is is --export=csv")
                         .arg(parser.value(options.exportTable)));
            return std::nullopt;
        }
        request.exportCsv = true;
    }
    if (request.logPaths.isEmpty()
        || (request.logPaths.size() > 1 && !request.calendar && !request.exportCsv)) {
        complain(QString::fromLatin1(kUsage));
        return std::nullopt;
    }
    // readSummary() goes first because readPicture() lets -o be missing only when it finds a
    // summary or an export in the request. The chain stops at the first false, so one complaint is
    // printed, not several.
    if (!readSummary(parser, options, request) || !readPicture(parser, options, request)
        || !readSky(parser, options, request))
        return std::nullopt;
    return request;
}
