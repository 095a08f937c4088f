/*
 * Binds the port, installs the routes, starts discovery and then runs the HTTP server on a thread
 * until stop(). The order in start() matters: the port really bound goes into the Alpaca
 * identity's seed and to discovery, and the routes must stand before the first request.
 */
#include "stationserver.h"

#include "discovery.h"
#include "guardedserver.h"
#include "httpreply.h"
#include "serverthread.h"
#include "stationroutes.h"

#include "machineidentity.h"
#include "socketcalls.h"

#include <iostream>

namespace {

constexpr int kListenBacklog = 256;

// With the port in the seed, two monitors on one machine that listen on different ports get
// different seeds.
std::string machineSeed(int port)
{
    return machineIdentity() + ':' + std::to_string(port);
}

} // namespace

struct StationServer::Impl
{
    explicit Impl(SnapshotBoard &board) : routes(board) {}

    void configure()
    {
        // The library listens with a backlog of 5, too few for a burst of
        // clients; the socket is kept so that start() can widen it. Its own
        // options would let a second monitor listen on the same port.
        http.set_socket_options([this](sockets::Handle socket) {
            sockets::listenAlone(socket);
            sockets::sendSmallRepliesAtOnce(socket);
            listeningSocket = socket;
        });
        http.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
        http.set_exception_handler(
            [](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
                response.status = 500;
                response.set_content("Internal server error\n", kPlainText);
            });
        // Only an empty body is filled in, so an error reply that brings its own text, such as the
        // routes' 404, keeps it.
        http.set_error_handler([](const httplib::Request &, httplib::Response &response) {
            if (response.body.empty())
                response.set_content("HTTP status " + std::to_string(response.status) + "\n", kPlainText);
        });
    }

    // Members are destroyed in reverse order, so `layer`, declared first, outlives the server and
    // the discovery responder.
    sockets::SocketLayer layer;
    StationRoutes routes;
    GuardedServer http;
    DiscoveryResponder discovery;
    std::thread thread;
    int port = 0;
    sockets::Handle listeningSocket = sockets::kNoSocket;
};

StationServer::StationServer(SnapshotBoard &board) : impl_(std::make_unique<Impl>(board)) {}

StationServer::~StationServer()
{
    stop();
}

std::string StationServer::start(const HostAndPort &address)
{
    impl_->configure();
    // Cleared first, so that the text read after a failed bind is not left over from an earlier
    // call.
    sockets::clearLastError();
    GuardedServer &http = impl_->http;
    // Port 0 lets the system choose a free port; either way `bound` is the real port, or negative
    // on failure.
    const int bound = address.port != 0 ? (http.bind_to_port(address.host, address.port) ? address.port : -1)
                                        : http.bind_to_any_port(address.host);
    if (bound < 0) {
        const std::string error = sockets::lastErrorText();
        return "cannot listen on " + address.host + ":" + std::to_string(address.port) + ": "
               + (error.empty() ? "address not usable" : error);
    }
    impl_->port = bound;
    sockets::widenBacklog(impl_->listeningSocket, kListenBacklog);
    impl_->routes.install(http, AlpacaIdentity{"", machineSeed(impl_->port)});
    const std::string discoveryProblem = impl_->discovery.start(address.host, impl_->port);
    // A discovery failure is only reported: the HTTP server still starts and start() still gives
    // "".
    if (!discoveryProblem.empty())
        std::cerr << "noxel-zenitor: no Alpaca discovery on UDP port " << kDiscoveryPort << ": "
                  << discoveryProblem << "\n";
    impl_->thread = startServerThread([&http] { http.serveUntilStopped(); });
    return {};
}

int StationServer::port() const
{
    return impl_->port;
}

void StationServer::stop()
{
    // Without a running thread there is nothing to end: start() failed or was not called, or
    // stop() has already run, as when the destructor follows an explicit stop().
    if (!impl_->thread.joinable())
        return;
    // The routes go first, so that streams waiting on the board or for a slot are woken to end
    // before the thread is joined.
    impl_->routes.stop();
    impl_->http.stopServing();
    impl_->thread.join();
    impl_->discovery.stop();
}
