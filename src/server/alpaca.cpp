/*
 * Answers Alpaca requests for two devices, sky quality and safety, and for the management paths
 * that list them. handle() checks the numbers, method and path, then passes a Call to management()
 * or device(), which tries common() before conditions() or safety(). A request of the wrong form
 * gets a plain-text 400; one that is understood but cannot be met gets a 200 whose JSON carries an
 * error number. The sky arrives as a snapshot with each request. Between requests only the
 * server's transaction count and the table of connected clients live on, the table behind
 * clientsMutex_.
 */
#include "alpaca.h"

#include "json.h"
#include "noxelversion.h"
#include "safetyrule.h"
#include "skyhistory.h"
#include "wallclock.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

// Values for ErrorNumber in the JSON body, not HTTP statuses: these replies still go out as 200.
constexpr int kNotImplemented = 0x400;
constexpr int kInvalidValue = 0x401;
constexpr int kValueNotSet = 0x402;
constexpr int kNotConnected = 0x407;

constexpr std::string_view kSkyQuality = "skyquality";

// Every sensor an ObservingConditions may have; this one has the sky quality.
constexpr std::array<std::string_view, 13> kSensors{
    "cloudcover",     "dewpoint", "humidity",    "pressure",      "rainrate", "skybrightness", "skyquality",
    "skytemperature", "starfwhm", "temperature", "winddirection", "windgust", "windspeed"};

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Compares exactly, so the name must be in lower case already. conditions() lowers a SensorName
// first, but takes the member from the path as it came.
bool isKnownSensor(const std::string &name)
{
    return std::find(kSensors.begin(), kSensors.end(), name) != kSensors.end();
}

// The whole text must be the number: "12x", "-1", "+5" and 4294967296 (one too large) all give
// nothing, while "007" gives 7.
std::optional<std::uint32_t> parseUnsigned32(const std::string &text)
{
    std::uint32_t value = 0;
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<bool> parseBool(const std::string &text)
{
    const std::string lower = lowerCase(text);
    if (lower == "true")
        return true;
    if (lower == "false")
        return false;
    return std::nullopt;
}

std::optional<double> parseDouble(const std::string &text)
{
    double value = 0;
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan", hence the check for a finite value. It ignores the
    // locale: "0,5" stops at the comma and is refused.
    if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

HttpReply badRequest(const std::string &what)
{
    return {400, kPlainText, what + "\n"};
}

// Unix time counts the days of the proleptic Gregorian calendar without leap
// seconds, so its calendar date is plain arithmetic, the wall clock's.
std::string isoUtc(std::int64_t unixMs)
{
    // Rounding down keeps the milliseconds within 0 to 999 before 1970 too: -1 ms is second -1 and
    // .999.
    const std::int64_t seconds = floorDiv(unixMs, 1000);
    const LocalDateTime utc = wallClockAt(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.year, utc.month, utc.day,
                  utc.hour, utc.minute, utc.second, static_cast<int>(unixMs - seconds * 1000));
    return text;
}

// FNV-1a, 64 bits: enough to spread a station's seed over an ID.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ull)
{
    for (const char c : text) {
        // Through unsigned char, so that a byte above 127 is not sign-extended and hashes alike on
        // every platform. The product wraps at 64 bits, as the hash intends.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Indexed by device like kDeviceNames, kInterfaceVersions and description(): 0 is the sky quality,
// 1 the safety monitor, and the Device values must keep that order. The type's text also goes into
// uniqueId(), so changing it changes the device's ID.
const char *const kDeviceTypes[] = {"ObservingConditions", "SafetyMonitor"};
const char *const kDeviceNames[] = {"Noxel Zenitor sky quality", "Noxel Zenitor safety"};
// What each device is; the safety monitor's words give the safety rule's own figures.
std::string description(int device)
{
    if (device == 0)
        return "Sky quality in magnitudes per square arcsecond from the Noxel sky-brightness meter";
    return "Safe while the sky is clear: a full history of " + std::to_string(kHistoryLength)
           + " readings, a Clear Sky Factor at or below the cloud threshold and a reading no older than "
           + std::to_string(kFreshReadingMs / 1000) + " s";
}
const int kInterfaceVersions[] = {2, 3};

} // namespace

// One request on its way through: the parameters looked up by name, the
// transaction numbers, and the reply built from them.
struct AlpacaDevices::Call
{
    // Held by reference: a Call must not outlive the arguments of handle().
    const AlpacaRequest &request;
    const SkySnapshot &sky;
    std::int64_t nowSteadyMs;
    std::int64_t nowUnixMs;
    std::uint32_t clientTransaction = 0;
    std::uint32_t serverTransaction = 0;
    std::string client = std::string(); // whose connected state: the address and the ClientID

    // `name` as the Alpaca API writes it. A GET query matches it in any
    // letter case; a PUT body only exactly, as the protocol has it: a
    // misspelt method parameter is then missing (400) and a misspelt
    // ClientTransactionID is no transaction number at all.
    std::optional<std::string> parameter(std::string_view name) const
    {
        const std::string lowerName = lowerCase(name);
        // The first match wins when a name is given twice. In a GET, "clientid" finds ClientID; in
        // a PUT it does not.
        for (const auto &[key, value] : request.parameters) {
            if (isGet() ? lowerCase(key) == lowerName : key == name)
                return value;
        }
        return std::nullopt;
    }

    bool isGet() const { return request.method == "GET"; }

    // The answer every member gives: a value only to a GET that succeeded.
    HttpReply reply(int error, const std::string &message, const Json &value = nullptr) const
    {
        // The HTTP status stays 200 even with an error set; the client learns of the failure from
        // ErrorNumber.
        Json body{{"ClientTransactionID", clientTransaction},
                  {"ServerTransactionID", serverTransaction},
                  {"ErrorNumber", error},
                  {"ErrorMessage", message}};
        if (isGet() && error == 0)
            body["Value"] = value;
        return {200, kJson, jsonText(body)};
    }
    HttpReply value(const Json &value) const { return reply(0, "", value); }
    // For PUT members only: on a GET it would send a null Value.
    HttpReply done() const { return reply(0, ""); }
    HttpReply notConnected() const { return reply(kNotConnected, "The device is not connected"); }
    HttpReply noReadingYet() const { return reply(kValueNotSet, "No reading yet"); }
};

AlpacaDevices::AlpacaDevices(AlpacaIdentity identity) : identity_(std::move(identity)) {}

bool AlpacaDevices::handles(const std::string &path)
{
    // 5 and 12 are the lengths of the two prefixes. The bare paths are claimed as well, and
    // handle() then answers them with 400.
    return path.compare(0, 5, "/api/") == 0 || path.compare(0, 12, "/management/") == 0 || path == "/api"
           || path == "/management";
}

// Computed, not stored: the same seed and type text give the same ID after every restart. The
// second hash goes on from the first over the same text, which makes 128 bits out of a 64-bit
// hash.
std::string AlpacaDevices::uniqueId(int device) const
{
    const std::string seed = identity_.uniqueSeed + '/' + kDeviceTypes[device] + "/0";
    const std::uint64_t high = fnv1a(seed);
    const std::uint64_t low = fnv1a(seed, high);
    char text[40];
    // Groups of 8-4-4-4-12 hex digits: the first three take all 64 bits of `high`, the last two
    // the top 16 and the lower 48 of `low`. That is 36 characters and the terminator, within the
    // 40.
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFFu), static_cast<unsigned>(high & 0xFFFFu),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

HttpReply AlpacaDevices::handle(const AlpacaRequest &request, const SkySnapshot &sky,
                                std::int64_t nowSteadyMs, std::int64_t nowUnixMs)
{
    Call call{request, sky, nowSteadyMs, nowUnixMs};
    // Checked before anything else, so that a malformed number is a 400 and not taken for 0.
    // Leaving either out is allowed.
    for (const char *name : {"ClientTransactionID", "ClientID"}) {
        const auto text = call.parameter(name);
        if (text && !parseUnsigned32(*text))
            return badRequest(std::string(name) + " is not an unsigned 32-bit number");
    }
    call.clientTransaction = parseUnsigned32(call.parameter("ClientTransactionID").value_or("0")).value_or(0);
    // The parsed number is printed anew, so ClientID 007 and 7 are one client. Programs at one
    // address stay apart by their ClientID; those that send none share number 0.
    call.client = request.clientAddress + '/'
                  + std::to_string(parseUnsigned32(call.parameter("ClientID").value_or("0")).value_or(0));
    if (request.method != "GET" && request.method != "PUT")
        return badRequest("Method not understood: " + request.method);

    const std::string &path = request.path;
    if (path.compare(0, 12, "/management/") == 0) {
        // Counted before management() looks at the method and member, so a refusal there uses up a
        // number too. A device request is counted only once its path has proved good.
        call.serverTransaction = ++serverTransaction_;
        return management(call);
    }
    const std::string prefix = "/api/v1/";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return badRequest("Unknown API: " + path);
    // Exactly type/number/member: in "safetymonitor/0/issafe" the slashes are at 13 and 15, so the
    // number is the one character at 14. Too few slashes leave slash2 at npos, and a third one,
    // even at the end, is refused.
    const std::string rest = path.substr(prefix.size());
    const std::size_t slash1 = rest.find('/');
    const std::size_t slash2 = slash1 == std::string::npos ? slash1 : rest.find('/', slash1 + 1);
    if (slash2 == std::string::npos || rest.find('/', slash2 + 1) != std::string::npos)
        return badRequest("Not an Alpaca device path: " + path);
    const std::string type = rest.substr(0, slash1);
    const std::string number = rest.substr(slash1 + 1, slash2 - slash1 - 1);
    const std::string member = rest.substr(slash2 + 1);
    Device which = Conditions;
    if (type == "observingconditions")
        which = Conditions;
    else if (type == "safetymonitor")
        which = Safety;
    else
        return badRequest("Unknown device type: " + type);
    if (number != "0")
        return badRequest("Unknown device number: " + number);
    call.serverTransaction = ++serverTransaction_;
    return device(call, which, member);
}

HttpReply AlpacaDevices::management(const Call &call) const
{
    if (!call.isGet())
        return badRequest("The management API has only GET members");
    const std::string &path = call.request.path;
    // This path has no version in it, since a client asks here which versions it may use; the 1
    // matches the /api/v1/ that handle() accepts.
    if (path == "/management/apiversions")
        return call.value(Json::array({1}));
    if (path == "/management/v1/description")
        return call.value({{"ServerName", "Noxel Zenitor"},
                           {"Manufacturer", "Noxel Zenitor"},
                           {"ManufacturerVersion", NOXEL_VERSION},
                           {"Location", identity_.location}});
    if (path == "/management/v1/configureddevices") {
        Json list = Json::array();
        // Both devices have number 0, because numbers count within a type. The bound must match
        // the length of the device tables.
        for (int d = 0; d < 2; ++d)
            list.push_back({{"DeviceName", kDeviceNames[d]},
                            {"DeviceType", kDeviceTypes[d]},
                            {"DeviceNumber", 0},
                            {"UniqueID", uniqueId(d)}});
        return call.value(list);
    }
    return badRequest("Unknown management member: " + path);
}

HttpReply AlpacaDevices::device(Call &call, Device which, const std::string &member)
{
    // Tried first, so a name that common() answers never reaches the device's own members; those
    // refuse whatever is left over.
    if (std::optional<HttpReply> reply = common(call, which, member))
        return *reply;
    return which == Conditions ? conditions(call, member) : safety(call, member);
}

// The members every device has; nothing when it is not one of them.
std::optional<HttpReply> AlpacaDevices::common(Call &call, Device which, const std::string &member)
{
    // Asked for every member, also where the answer is not needed: the lookup marks the client as
    // recently seen, which keeps it in the table.
    const bool connected = isConnected(call, which);
    if (call.isGet()) {
        if (member == "connected")
            return call.value(connected);
        // Connecting is finished within its own request, so it is never under way.
        if (member == "connecting")
            return call.value(false);
        if (member == "description")
            return call.value(description(which));
        if (member == "driverinfo")
            return call.value("Noxel Zenitor " NOXEL_VERSION ": the monitor's readings over Alpaca");
        if (member == "driverversion")
            return call.value("1.0");
        if (member == "interfaceversion")
            return call.value(kInterfaceVersions[which]);
        if (member == "name")
            return call.value(kDeviceNames[which]);
        if (member == "supportedactions")
            return call.value(Json::array());
        if (member == "devicestate") {
            if (!connected)
                return call.notConnected();
            return call.value(deviceState(which, call));
        }
        return std::nullopt;
    }
    if (member == "connected") {
        const auto text = call.parameter("Connected");
        // The value may be in any letter case, "TRUE" or "true", but "1" is a 400.
        const auto value = text ? parseBool(*text) : std::nullopt;
        if (!value)
            return badRequest("Connected must be True or False");
        setConnected(call, which, *value);
        return call.done();
    }
    if (member == "connect" || member == "disconnect") {
        setConnected(call, which, member == "connect");
        return call.done();
    }
    // Reached only by a PUT; a GET of these names ends as an unknown member with 400.
    if (member == "action" || member == "commandblind" || member == "commandbool"
        || member == "commandstring")
        return call.reply(kNotImplemented, member + " is not implemented");
    return std::nullopt;
}

HttpReply AlpacaDevices::conditions(Call &call, const std::string &member)
{
    const bool isSensor = isKnownSensor(member);
    // What is known depends on the method: averageperiod takes both, refresh only a PUT, a sensor
    // only a GET. This comes before the connection check, so a misspelt member is a 400 whether
    // connected or not.
    const bool known = call.isGet() ? isSensor || member == "averageperiod" || member == "sensordescription"
                                          || member == "timesincelastupdate"
                                    : member == "averageperiod" || member == "refresh";
    if (!known)
        return badRequest("Unknown ObservingConditions member: " + call.request.method + " " + member);
    if (!isConnected(call, Conditions))
        return call.notConnected();
    const SkySnapshot &sky = call.sky;

    if (!call.isGet()) {
        // Nothing to fetch: each request already brings its own snapshot.
        if (member == "refresh")
            return call.done();
        const auto text = call.parameter("AveragePeriod");
        const auto hours = text ? parseDouble(*text) : std::nullopt;
        if (!hours)
            return badRequest("AveragePeriod must be a number");
        // "0.0" passes, "1" is a number but an invalid value (200 with an error), "abc" is a 400.
        if (*hours != 0)
            return call.reply(kInvalidValue, "Only an average period of 0 (no averaging) is possible");
        return call.done();
    }
    if (member == "averageperiod")
        return call.value(0);
    if (isSensor) {
        if (member != kSkyQuality)
            return call.reply(kNotImplemented, member + " is not implemented");
        if (!sky.hasReading)
            return call.noReadingYet();
        return call.value(sky.reading);
    }
    const std::string sensor = lowerCase(call.parameter("SensorName").value_or(""));
    // An empty name asks for the newest reading of any sensor, which here is the sky quality's.
    // For sensordescription it is just an unknown sensor.
    const bool newestOfAny = sensor.empty() && member == "timesincelastupdate";
    if (!newestOfAny && !isKnownSensor(sensor))
        return call.reply(kInvalidValue, "Unknown sensor: " + sensor);
    if (!newestOfAny && sensor != kSkyQuality)
        return call.reply(kNotImplemented, sensor + " is not implemented");
    if (member == "sensordescription")
        return call.value(description(Conditions));
    if (!sky.hasReading)
        return call.noReadingYet();
    // Both times are from the steady clock, so setting the computer's clock does not disturb the
    // age; 2500 ms give 2.5.
    const double seconds = static_cast<double>(call.nowSteadyMs - sky.lastReadingSteadyMs) / 1000.0;
    return call.value(seconds);
}

HttpReply AlpacaDevices::safety(Call &call, const std::string &member)
{
    if (!call.isGet() || member != "issafe")
        return badRequest("Unknown SafetyMonitor member: " + call.request.method + " " + member);
    // A client that is not connected gets no error here: its state goes into the rule as an
    // argument.
    return call.value(isSafe(call.sky, isConnected(call, Safety), call.nowSteadyMs));
}

bool AlpacaDevices::isConnected(const Call &call, Device which)
{
    const std::lock_guard<std::mutex> lock(clientsMutex_);
    const auto client = clients_.find(call.client);
    if (client == clients_.end())
        return false;
    // A count of calls serves as the clock for finding the least recently seen client. An unknown
    // client is not added, so mere questions cannot fill the table.
    client->second.lastCall = ++calls_;
    return client->second.connected[which];
}

void AlpacaDevices::setConnected(const Call &call, Device which, bool connected)
{
    const std::lock_guard<std::mutex> lock(clientsMutex_);
    // Room is made only for a newcomer to a full table, so the table never grows beyond
    // kMostClients. The client that was silent longest is dropped and simply counts as not
    // connected when it next asks.
    if (clients_.size() >= kMostClients && clients_.count(call.client) == 0) {
        const auto leastRecent =
            std::min_element(clients_.begin(), clients_.end(), [](const auto &a, const auto &b) {
                return a.second.lastCall < b.second.lastCall;
            });
        clients_.erase(leastRecent);
    }
    ClientState &client = clients_[call.client];
    client.connected[which] = connected;
    client.lastCall = ++calls_;
}

Json AlpacaDevices::deviceState(Device which, const Call &call) const
{
    Json list = Json::array();
    if (which == Conditions) {
        // Without a reading the entry is left out and the reply still succeeds, unlike skyquality
        // itself, which answers with an error.
        if (call.sky.hasReading)
            list.push_back({{"Name", "SkyQuality"}, {"Value", call.sky.reading}});
    } else {
        // Asked only by a client that is connected.
        list.push_back({{"Name", "IsSafe"}, {"Value", isSafe(call.sky, true, call.nowSteadyMs)}});
    }
    list.push_back({{"Name", "TimeStamp"}, {"Value", isoUtc(call.nowUnixMs)}});
    return list;
}

std::string alpacaDiscoveryReply(int httpPort)
{
    return jsonText({{"AlpacaPort", httpPort}});
}
