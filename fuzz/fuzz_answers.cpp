// Runs arbitrary requests through the server's answers: the Alpaca devices
// and management API, the metrics, the page's state and the series, against
// a snapshot chosen and partly written by the input. Every answer must be
// well-formed: a status the protocol allows, JSON that parses wherever JSON
// is promised, with the fields a client reads.
//
// Input: the first byte picks the snapshot; the rest is requests separated
// by empty lines, each "METHOD PATH" and then one "name=value" per line.
// All requests of one input go to the same devices, so a PUT connected
// reaches the GETs after it.
#include "alpaca.h"
#include "fuzzcheck.h"
#include "metrics.h"
#include "pagedata.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> splitAt(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + separator.size());
    }
}

SkySnapshot snapshotOf(std::uint8_t pick, std::string_view text)
{
    SkySnapshot sky;
    if (pick % 4 == 0)
        return sky; // before the first reading
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -0.0, 1e308};
    sky.hasReading = true;
    sky.reading = pick % 4 == 3 ? odd[(pick >> 2) % 4] : 21.2;
    sky.csf = pick % 4 == 3 ? odd[(pick >> 4) % 4] : 0.1 + 0.2;
    sky.historyCount = pick % 4 == 1 ? 10 : pick % 11;
    sky.csfAboveCloudThreshold = (pick & 0x10) != 0;
    sky.readingText = sky.statusLine = sky.portName = sky.thresholdNotice = std::string(text.substr(0, 64));
    sky.lastReadingUnixMs = pick % 4 == 2 ? std::numeric_limits<std::int64_t>::min() : 1792890000000;
    sky.lastReadingSteadyMs = pick % 4 == 2 ? std::numeric_limits<std::int64_t>::max() : 1000000;
    sky.readings = std::numeric_limits<std::uint64_t>::max();
    return sky;
}

AlpacaRequest requestOf(std::string_view record)
{
    const std::vector<std::string_view> lines = splitAt(record, "\n");
    const std::size_t space = lines[0].find(' ');
    AlpacaRequest request{std::string(lines[0].substr(0, space)),
                          space == std::string_view::npos ? "" : std::string(lines[0].substr(space + 1)),
                          {},
                          "127.0.0.1"};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t equals = lines[i].find('=');
        request.parameters.emplace_back(lines[i].substr(0, equals), equals == std::string_view::npos
                                                                        ? std::string_view()
                                                                        : lines[i].substr(equals + 1));
    }
    return request;
}

Json parsedJson(const HttpReply &reply)
{
    require(reply.contentType == "application/json", "JSON is labelled as JSON");
    Json json = Json::parse(reply.body, nullptr, false);
    require(!json.is_discarded(), "the answer is valid JSON");
    return json;
}

void checkAlpaca(AlpacaDevices &devices, const AlpacaRequest &request, const SkySnapshot &sky)
{
    const HttpReply reply = devices.handle(request, sky, 1000000 + 2000, 1792890002000);
    require(reply.status == 200 || reply.status == 400, "an Alpaca status is 200 or 400");
    if (reply.status == 400) {
        require(reply.contentType.rfind("text/plain", 0) == 0 && !reply.body.empty(), "a 400 says why");
        return;
    }
    const Json json = parsedJson(reply);
    for (const char *field : {"ClientTransactionID", "ServerTransactionID", "ErrorNumber"})
        require(json.contains(field) && json[field].is_number_unsigned(), "transaction and error numbers");
    require(json.contains("ErrorMessage") && json["ErrorMessage"].is_string(), "an error message");
    const bool succeeded = json["ErrorNumber"] == 0;
    require(succeeded == json["ErrorMessage"].get<std::string>().empty(), "a message exactly on error");
    require(json.contains("Value") == (succeeded && request.method == "GET"),
            "a value exactly on a good GET");
}

void checkSeries(const RunSeries &series, const AlpacaRequest &request)
{
    std::string from;
    std::string limit;
    for (const auto &[name, value] : request.parameters) {
        if (name == "from")
            from = value;
        else if (name == "limit")
            limit = value;
    }
    const HttpReply reply = seriesReply(series, from, limit);
    require(reply.status == 200 || reply.status == 400, "a series status is 200 or 400");
    if (reply.status == 400)
        return;
    const Json json = parsedJson(reply);
    require(json["end"].is_number_unsigned() && json["end"] <= series.end(), "the series' end");
    require(json["more"].is_boolean() && json["points"].is_array(), "more and points");
    require(json["more"] == (json["end"] < series.end()), "more while points are left");
}

void checkMetrics(const SkySnapshot &sky)
{
    const std::string text = metricsText(sky);
    for (const std::string_view line : splitAt(text, "\n"))
        require(line.empty() || line.rfind("# ", 0) == 0 || line.find(' ') != std::string_view::npos,
                "every metrics line is a comment or a sample");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char *>(data) + 1, size - 1);
    const SkySnapshot sky = snapshotOf(data[0], input);
    RunSeries series;
    for (int i = 0; i < data[0] % 7; ++i)
        series.append({1792890000000 + 2000 * i, 20.0F + 0.1F * static_cast<float>(i), 0.25F}, 2000 * i);

    // The steady clock a little after the snapshot's reading, as a server reads it.
    require(parsedJson({200, "application/json", pageStateJson(sky, series.end(), 1002000)}).is_object(),
            "the page's state is an object");
    checkMetrics(sky);
    AlpacaDevices devices({std::string(input.substr(0, 32)), "fuzz"});
    for (const std::string_view record : splitAt(input, "\n\n")) {
        const AlpacaRequest request = requestOf(record);
        if (AlpacaDevices::handles(request.path))
            checkAlpaca(devices, request, sky);
        else
            checkSeries(series, request);
    }
    return 0;
}
