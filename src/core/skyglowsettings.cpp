/*
 * Checks the command line's skyglow options and gathers them into one settings value.
 * skyglowSettings takes the header texts first, through readHeaderTexts, then the site, the zone
 * and the offset. The first bad one ends the work with a message in problem that quotes the value,
 * and no settings are returned. The limits on the texts are at least as strict as those of
 * skyglowHeader, which throws where this code explains.
 */
#include "skyglowsettings.h"

#include "lenientparse.h"

#include <cmath>

namespace {

constexpr double kLargestOffset = 5;

// The offset as the plot tool takes it: a decimal point or comma.
std::optional<double> offsetValue(const std::string &text)
{
    // The point is tried first, so where both readings accept a text the point's value wins. The
    // finite test is made on the double, the type that is kept.
    for (const char *decimal : {".", ","}) {
        const std::optional<ExtendedReal> value = parseLenient(text, RegionalSettings{decimal, "", ":"});
        if (value && std::isfinite(static_cast<double>(*value)))
            return static_cast<double>(*value);
    }
    return std::nullopt;
}

// One row ties an option's name to the member its value comes from and the header member it goes
// to, so readHeaderTexts takes on another text option with just another row.
struct HeaderText
{
    const char *option;
    std::optional<std::string> CommandLineOptions::*given;
    std::string SkyglowHeader::*kept;
};

const HeaderText kHeaderTexts[] = {
    {"--instrument-id", &CommandLineOptions::instrumentId, &SkyglowHeader::instrumentId},
    {"--data-supplier", &CommandLineOptions::dataSupplier, &SkyglowHeader::dataSupplier},
    {"--location-name", &CommandLineOptions::locationName, &SkyglowHeader::locationName},
    {"--device-type", &CommandLineOptions::deviceType, &SkyglowHeader::deviceType},
    {"--field-of-view", &CommandLineOptions::fieldOfView, &SkyglowHeader::fieldOfView},
    {"--filter", &CommandLineOptions::filter, &SkyglowHeader::filter},
    {"--time-sync", &CommandLineOptions::timeSync, &SkyglowHeader::timeSynchronization},
    {"--licence", &CommandLineOptions::licence, &SkyglowHeader::licence},
};

// Room left on a header line after the longest name the header gives.
constexpr std::size_t kLongestHeaderValue = 90;

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

bool readHeaderTexts(const CommandLineOptions &options, SkyglowHeader &header, std::string &problem)
{
    for (const HeaderText &text : kHeaderTexts) {
        const std::optional<std::string> &given = options.*text.given;
        // An option not given keeps what the header already holds; one given as an empty text
        // overwrites it.
        if (!given)
            continue;
        // The longest name these texts follow, the licence line's, has 53 characters; with 90 more
        // the line has 143, within the 150 that skyglowHeader allows.
        if (!isSkyglowText(*given) || given->size() > kLongestHeaderValue) {
            problem = std::string("bad ") + text.option + " value " + quoted(*given)
                      + ": the skyglow file takes up to 90 printable ASCII characters, no tab";
            return false;
        }
        header.*text.kept = *given;
    }
    // The id has a stricter rule than the other texts because skyglowFileName puts it in the file
    // name. An empty one may stay: the name is then the date alone.
    if (!header.instrumentId.empty() && !isPlainFileNamePart(header.instrumentId)) {
        problem = "bad --instrument-id value " + quoted(header.instrumentId)
                  + ": it names the skyglow files, so letters, digits, \"-\", \"_\" and \".\" only";
        return false;
    }
    return true;
}

// Only the form is checked, not whether the zone exists: "Europe/Berlin", "Etc/GMT+1" and
// "No/Such" pass; "/Europe", "Europe/" and "a..b" do not.
bool isIanaName(const std::string &zone)
{
    if (zone.empty() || zone.front() == '/' || zone.back() == '/' || zone.find("..") != std::string::npos)
        return false;
    for (const char c : zone) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                             || c == '/' || c == '_' || c == '-' || c == '+' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace

bool isPlainFileNamePart(std::string_view text)
{
    // Refusing a leading dot also rules out "." and "..", which the loop below would let through.
    if (text.empty() || text.front() == '.')
        return false;
    for (const char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                             || c == '-' || c == '_' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

std::optional<SkyglowSettings> skyglowSettings(const CommandLineOptions &options, std::string &problem)
{
    SkyglowSettings settings;
    settings.folder = options.skyglowLog;
    if (!readHeaderTexts(options, settings.header, problem))
        return std::nullopt;
    if (options.site) {
        settings.site = parseSitePosition(*options.site);
        if (!settings.site) {
            problem = "bad --site value " + quoted(*options.site)
                      + ": give the site as LAT,LON[,ELEVATION] with decimal points, degrees north and east "
                        "and metres, for example --site=52.52,13.40,34";
            return std::nullopt;
        }
    }
    if (options.timeZone) {
        if (!isIanaName(*options.timeZone)) {
            problem = "bad --tz value " + quoted(*options.timeZone)
                      + ": give the zone by its IANA name, for example --tz=Europe/Berlin";
            return std::nullopt;
        }
        settings.timeZone = options.timeZone;
    }
    if (options.offset) {
        settings.coverOffset = offsetValue(*options.offset);
        // The missing value must be tested first, before the number is read. -5 and 5 themselves
        // pass.
        if (!settings.coverOffset || std::abs(*settings.coverOffset) > kLargestOffset) {
            problem = "bad --offset value " + quoted(*options.offset)
                      + ": give the offset in magnitudes, from -5 to 5, with a decimal point or comma, for "
                        "example --offset=0.1";
            return std::nullopt;
        }
    }
    settings.header.position = settings.site;
    settings.header.coverOffset = settings.coverOffset;
    return settings;
}
