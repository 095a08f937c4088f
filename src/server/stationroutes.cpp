#include "stationroutes.h"

#include "clocks.h"
#include "guardedserver.h"
#include "httpreply.h"
#include "metrics.h"
#include "pagedata.h"

namespace {

constexpr int kMaxEventStreams = 8;
constexpr int kEventKeepAliveMs = 15000;
constexpr std::uint64_t kNeverSent = UINT64_MAX;
// How often a stream looks up from its wait for the next snapshot.
constexpr int kStreamWakeMs = 500;
// A stream whose client has stopped reading is found out only when what it
// is sent no longer fits in the buffers between the two (the server's is
// kept small for streams; the client's takes some 100 KiB): when all slots
// are held and another client asks, every stream is sent this much in
// comments, and one whose client takes none of it for the write time-out
// (5 s) is closed, freeing its slot.
constexpr std::size_t kCheckBytes = 512 * 1024;
constexpr std::size_t kCheckPiece = 16 * 1024;
// Checks come at most this often, so that a crowd asking for streams
// cannot make the server send bursts to its readers without end.
constexpr auto kCheckInterval = std::chrono::seconds(10);
// How long a client that asks for a stream waits for a slot a check frees,
// and how many wait at once (each holds a worker meanwhile).
constexpr auto kSlotWait = std::chrono::seconds(10);
constexpr int kMostSlotWaiters = 4;

AlpacaRequest alpacaRequestOf(const httplib::Request &request)
{
    AlpacaRequest out{request.method, request.path, {}, request.remote_addr};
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
    {
        const std::lock_guard<std::mutex> lock(slotsMutex_);
        stopping_ = true;
    }
    slotFreed_.notify_all();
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
        return send(response, {200, kHtml, livePageHtml()});
    if (path == "/metrics")
        return send(response, {200, kMetricsContentType, metricsText(*sky)});
    if (path == "/state")
        return send(response, {200, kJson, pageStateJson(*sky, board_.series.end(), steadyNowMs())});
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
    if (!takeStreamSlot())
        return send(response, {503, kPlainText, "Too many live pages\n"});
    response.set_header("X-Accel-Buffering", "no");
    response.set_chunked_content_provider(
        kEventStream,
        [this, seen = kNeverSent, checked = checks_.load(), quiet = 0](std::size_t,
                                                                       httplib::DataSink &sink) mutable {
            const std::shared_ptr<const SkySnapshot> sky =
                seen == kNeverSent ? board_.latest() : board_.waitBeyond(seen, kStreamWakeMs);
            if (stopping_)
                return false;
            if (seen == kNeverSent || sky->sequence > seen) {
                seen = sky->sequence;
                quiet = 0;
                const std::string message =
                    "data: " + pageStateJson(*sky, board_.series.end(), steadyNowMs()) + "\n\n";
                return sink.write(message.data(), message.size());
            }
            if (checks_.load() != checked) {
                checked = checks_.load();
                const std::string piece = ": " + std::string(kCheckPiece - 4, '.') + "\n\n";
                for (std::size_t sent = 0; sent < kCheckBytes; sent += piece.size())
                    if (stopping_ || !sink.write(piece.data(), piece.size()))
                        return false;
            }
            if ((quiet += kStreamWakeMs) < kEventKeepAliveMs)
                return true;
            quiet = 0;
            static const std::string kWaiting = ": waiting\n\n";
            return sink.write(kWaiting.data(), kWaiting.size());
        },
        [this](bool) { freeStreamSlot(); });
}

bool StationRoutes::takeStreamSlot()
{
    std::unique_lock<std::mutex> lock(slotsMutex_);
    if (eventStreams_ >= kMaxEventStreams && slotWaiters_ < kMostSlotWaiters) {
        ++slotWaiters_;
        const auto now = steadyNow();
        if (now - lastCheck_ >= kCheckInterval) {
            lastCheck_ = now;
            ++checks_;
        }
        slotFreed_.wait_for(lock, kSlotWait,
                            [this] { return stopping_ || eventStreams_ < kMaxEventStreams; });
    }
    if (stopping_ || eventStreams_ >= kMaxEventStreams)
        return false;
    ++eventStreams_;
    return true;
}

void StationRoutes::freeStreamSlot()
{
    {
        const std::lock_guard<std::mutex> lock(slotsMutex_);
        --eventStreams_;
    }
    slotFreed_.notify_one();
}
