#include "stationroutes.h"

#include "clocks.h"
#include "guardedserver.h"
#include "metrics.h"
#include "pagedata.h"

namespace {

constexpr int kMaxEventStreams = 8;
constexpr int kEventKeepAliveMs = 15000;
constexpr std::uint64_t kNeverSent = UINT64_MAX;

AlpacaRequest alpacaRequestOf(const httplib::Request &request)
{
    AlpacaRequest out{request.method, request.path, {}};
    httplib::Params parameters = request.params;
    // PUT parameters come in a form body.
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        addFormFields(request.body, parameters);
    for (const auto &[name, value] : parameters)
        out.parameters.emplace_back(name, value);
    return out;
}

void send(httplib::Response &response, const HttpReply &reply)
{
    response.status = reply.status;
    response.set_content(reply.body, reply.contentType.c_str());
}

} // namespace

void StationRoutes::install(httplib::Server &http, const AlpacaIdentity &identity)
{
    alpaca_ = std::make_unique<AlpacaDevices>(identity);
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        dispatch(request, response);
    };
    http.Get(".*", handler);
    http.Put(".*", handler);
    http.Post(".*", handler);
    http.Delete(".*", handler);
    http.Patch(".*", handler);
    http.Options(".*", handler);
}

void StationRoutes::stop()
{
    stopping_ = true;
    board_.stopWaiting();
}

void StationRoutes::dispatch(const httplib::Request &request, httplib::Response &response)
{
    const std::shared_ptr<const SkySnapshot> sky = board_.latest();
    const std::string &path = request.path;
    if (AlpacaDevices::handles(path))
        return send(response, alpaca_->handle(alpacaRequestOf(request), *sky, steadyNowMs(), unixNowMs()));
    if (request.method != "GET" && request.method != "HEAD")
        return send(response, {405, kPlainText, "This server only reads\n"});
    if (path == "/")
        return send(response, {200, "text/html; charset=utf-8", livePageHtml()});
    if (path == "/metrics")
        return send(response, {200, kMetricsContentType, metricsText(*sky)});
    if (path == "/state")
        return send(response, {200, "application/json", pageStateJson(*sky, board_.series.end())});
    if (path == "/series")
        return send(response, seriesReply(board_.series, request.get_param_value("from"),
                                          request.get_param_value("limit")));
    if (path == "/events")
        return events(response);
    send(response, {404, kPlainText, "Not found\n"});
}

// Server-sent events: the page's state after every published snapshot, a
// comment now and then to notice a client that went away.
void StationRoutes::events(httplib::Response &response)
{
    if (++eventStreams_ > kMaxEventStreams) {
        --eventStreams_;
        return send(response, {503, kPlainText, "Too many live pages\n"});
    }
    response.set_header("X-Accel-Buffering", "no");
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, seen = kNeverSent](std::size_t, httplib::DataSink &sink) mutable {
            const std::shared_ptr<const SkySnapshot> sky =
                seen == kNeverSent ? board_.latest() : board_.waitBeyond(seen, kEventKeepAliveMs);
            if (stopping_)
                return false;
            std::string message = ": waiting\n\n";
            if (seen == kNeverSent || sky->sequence > seen) {
                message = "data: " + pageStateJson(*sky, board_.series.end()) + "\n\n";
                seen = sky->sequence;
            }
            return sink.write(message.data(), message.size());
        },
        [this](bool) { --eventStreams_; });
}
