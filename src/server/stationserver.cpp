#include "stationserver.h"

#include "alpaca.h"
#include "metrics.h"
#include "pagedata.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <charconv>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

constexpr int kDiscoveryPort = 32227;
// More workers than a handful of clients that send half a request and
// wait; each of those is dropped once its time to arrive is over.
constexpr int kWorkerThreads = 48;
// Accepted connections waiting or being served; beyond it a client is told
// 503 at once instead of queueing without bound.
constexpr int kMaxConnections = 256;
// The whole request (line, headers and body) must arrive within this time
// and these bytes, however slowly it trickles in.
constexpr int kRequestArrivalMs = 5000;
constexpr int kPollSliceMs = 200;
constexpr int kDrainMs = 500;
constexpr int kMaxEventStreams = 8;
constexpr int kListenBacklog = 256;
constexpr int kServerNice = 10;
constexpr int kEventKeepAliveMs = 15000;
constexpr std::size_t kMaxBody = 8192;
constexpr std::size_t kMaxHead = 16384;
constexpr int kWriteTimeoutMs = 5000;
constexpr int kKeepAliveIdleMs = 2000;
constexpr std::size_t kKeepAliveRequests = 100;
constexpr std::uint64_t kNeverSent = UINT64_MAX;

// Lowers the calling thread's scheduling priority, once: on a two-core
// station a burst of clients then takes what the reading cycle leaves.
void yieldToTheCycle()
{
    thread_local bool lowered = false;
    if (!lowered)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kServerNice);
    lowered = true;
}

// Set while the accepting thread hands over a connection beyond the cap:
// the connection is then refused on that thread instead of queued.
thread_local bool refuseOnThisThread = false;
// The status of the response the worker's connection sent last.
thread_local int lastStatus = 0;

// The worker threads that serve the accepted connections, and the count of
// those accepted but not yet closed.
class WorkerPool : public httplib::ThreadPool
{
public:
    explicit WorkerPool(std::atomic<int> &connections)
        : httplib::ThreadPool(kWorkerThreads), connections_(connections)
    {}

    void enqueue(std::function<void()> fn) override
    {
        if (++connections_ > kMaxConnections) {
            refuseOnThisThread = true;
            fn();
            refuseOnThisThread = false;
            return;
        }
        httplib::ThreadPool::enqueue([task = std::move(fn)] {
            yieldToTheCycle();
            task();
        });
    }

private:
    std::atomic<int> &connections_;
};

int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool waitFor(int socket, short events, int timeoutMs)
{
    pollfd ready{socket, events, 0};
    return ::poll(&ready, 1, timeoutMs) > 0;
}

// Best effort and never blocking: for connections that are closed anyway.
void sendBrief(int socket, int status, const char *reason)
{
    const std::string text = "HTTP/1.1 " + std::to_string(status) + ' ' + reason
                             + "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
                               "Content-Length: "
                             + std::to_string(std::strlen(reason) + 1) + "\r\n\r\n" + reason + '\n';
    ::send(socket, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void endpointOf(int socket, bool peer, std::string &ip, int &port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto *raw = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? getpeername(socket, raw, &length) : getsockname(socket, raw, &length)) != 0)
        return;
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (getnameinfo(raw, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV)
        == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// A connection's socket as the library reads and writes it. Each request
// gets a deadline and a byte budget for its arrival, so a client that
// trickles a request in, or sends header lines without end, is answered
// 408 or 431 and dropped instead of holding a worker. Writes never raise
// SIGPIPE.
class GuardedStream : public httplib::Stream
{
public:
    explicit GuardedStream(int socket) : socket_(socket) {}

    void expectRequest()
    {
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestArrivalMs);
        head_.clear();
        headDone_ = false;
        bodyTooLarge_ = false;
        bodyLeft_ = 0;
    }
    bool hasBuffered() const { return begin_ < end_; }
    bool refused() const { return refused_; }

    bool is_readable() const override
    {
        return hasBuffered() || waitFor(socket_, POLLIN, millisecondsUntil(deadline_));
    }
    bool is_writable() const override { return !refused_ && waitFor(socket_, POLLOUT, kWriteTimeoutMs); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (refused_)
            return -1;
        if (headDone_ && bodyTooLarge_)
            return refuse(413, "Payload Too Large");
        // A request without a declared body ends with its head.
        if (headDone_ && bodyLeft_ == 0)
            return 0;
        if (!hasBuffered() && !fill())
            return -1;
        std::size_t n = std::min(size, end_ - begin_);
        if (headDone_) {
            n = std::min(n, bodyLeft_);
            bodyLeft_ -= n;
        } else {
            n = takeHead(n);
            if (!headDone_ && head_.size() >= kMaxHead)
                return refuse(431, "Request Header Fields Too Large");
        }
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        // After a refusal the library's own error reply is swallowed.
        if (refused_)
            return static_cast<ssize_t>(size);
        if (!waitFor(socket_, POLLOUT, kWriteTimeoutMs))
            return -1;
        return ::send(socket_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        endpointOf(socket_, true, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        endpointOf(socket_, false, ip, port);
    }
    socket_t socket() const override { return socket_; }

private:
    bool fill()
    {
        for (;;) {
            const int left = millisecondsUntil(deadline_);
            if (left == 0)
                return refuse(408, "Request Timeout") >= 0;
            if (waitFor(socket_, POLLIN, std::min(left, kPollSliceMs)))
                break;
        }
        const ssize_t n = ::recv(socket_, buffer_, sizeof buffer_, 0);
        if (n <= 0)
            return false;
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
        return true;
    }

    // Of the `n` buffered bytes, those up to the end of the head; notes the
    // body the head declares once it is complete.
    std::size_t takeHead(std::size_t n)
    {
        const std::size_t before = head_.size();
        head_.append(buffer_ + begin_, n);
        const std::size_t end = head_.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
        if (end == std::string::npos)
            return n;
        head_.resize(end + 4);
        headDone_ = true;
        std::string lower = head_;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        const std::size_t length = lower.find("\r\ncontent-length:");
        if (lower.find("\r\ntransfer-encoding:") != std::string::npos) {
            bodyLeft_ = kMaxBody;
        } else if (length != std::string::npos) {
            const char *digits = lower.c_str() + length + 17;
            while (*digits == ' ' || *digits == '\t')
                ++digits;
            std::size_t declared = 0;
            const auto parsed = std::from_chars(digits, lower.c_str() + lower.size(), declared);
            // An unreadable length is the library's to refuse.
            bodyLeft_ = parsed.ec == std::errc() ? std::min(declared, kMaxBody) : kMaxBody;
            bodyTooLarge_ = parsed.ec == std::errc() && declared > kMaxBody;
        }
        return head_.size() - before;
    }

    ssize_t refuse(int status, const char *reason)
    {
        sendBrief(socket_, status, reason);
        refused_ = true;
        return -1;
    }

    int socket_;
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string head_;
    bool headDone_ = false;
    bool bodyTooLarge_ = false;
    std::size_t bodyLeft_ = 0;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now();
    bool refused_ = false;
};

// The library's server with its connections read through GuardedStream,
// counted, and refused with 503 beyond the cap.
class GuardedServer : public httplib::Server
{
public:
    std::atomic<int> connections{0};

private:
    bool process_and_close_socket(socket_t socket) override
    {
        if (refuseOnThisThread)
            sendBrief(socket, 503, "Too many connections");
        else if (!serve(socket))
            drainBriefly(socket);
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        --connections;
        return true;
    }

    // Gives false when the last request was refused for its size or time.
    bool serve(int socket)
    {
        GuardedStream stream(socket);
        for (std::size_t left = kKeepAliveRequests; left > 0 && nextRequestComes(stream, socket); --left) {
            stream.expectRequest();
            bool closed = false;
            lastStatus = 0;
            if (!process_request(stream, left == 1, closed, nullptr) || closed || stream.refused())
                break;
            // After a request it could not read, the stream cannot be trusted
            // to be at the start of the next one.
            if (lastStatus == 400)
                break;
        }
        return !stream.refused();
    }

    // Closing with unread bytes resets the connection, and the client may
    // lose the refusal it was sent; so a little of what it still sends is
    // read and dropped first (at most 4 MiB, for at most kDrainMs).
    static void drainBriefly(int socket)
    {
        ::shutdown(socket, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs);
        char sink[4096];
        for (int round = 0; round < 1024 && waitFor(socket, POLLIN, millisecondsUntil(deadline)); ++round)
            if (::recv(socket, sink, sizeof sink, 0) <= 0)
                break;
    }

    // Waits a while for the next request on a kept-alive connection.
    bool nextRequestComes(const GuardedStream &stream, int socket) const
    {
        if (stream.hasBuffered())
            return true;
        for (int waited = 0; waited < kKeepAliveIdleMs; waited += kPollSliceMs)
            if (svr_sock_ == INVALID_SOCKET)
                return false;
            else if (waitFor(socket, POLLIN, kPollSliceMs))
                return true;
        return false;
    }
};

std::string machineSeed(int port)
{
    std::ifstream file("/etc/machine-id");
    std::string id;
    std::getline(file, id);
    if (id.empty()) {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        id = host;
    }
    return id + ':' + std::to_string(port);
}

// Answers "alpacadiscovery1" with {"AlpacaPort": N} on the address the HTTP
// server listens on, so a server bound to loopback answers loopback only.
class DiscoveryResponder
{
public:
    ~DiscoveryResponder() { stop(); }

    std::string start(const std::string &host, int httpPort)
    {
        const bool v6 = host.find(':') != std::string::npos;
        socket_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (socket_ < 0)
            return std::strerror(errno);
        const int on = 1;
        setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (v6) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(kDiscoveryPort);
            inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
            setsockopt(socket_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            length = sizeof *a;
        } else {
            auto *a = reinterpret_cast<sockaddr_in *>(&address);
            a->sin_family = AF_INET;
            a->sin_port = htons(kDiscoveryPort);
            inet_pton(AF_INET, host.c_str(), &a->sin_addr);
            length = sizeof *a;
        }
        if (::bind(socket_, reinterpret_cast<sockaddr *>(&address), length) != 0) {
            const std::string reason = std::strerror(errno);
            ::close(socket_);
            socket_ = -1;
            return reason;
        }
        reply_ = alpacaDiscoveryReply(httpPort);
        thread_ = std::thread([this] {
            yieldToTheCycle();
            run();
        });
        return {};
    }

    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
    }

private:
    void run()
    {
        static const char kQuery[] = "alpacadiscovery1";
        while (!stopping_) {
            pollfd ready{socket_, POLLIN, 0};
            if (::poll(&ready, 1, 200) <= 0)
                continue;
            char datagram[64];
            sockaddr_storage sender{};
            socklen_t senderLength = sizeof sender;
            const ssize_t size = ::recvfrom(socket_, datagram, sizeof datagram, 0,
                                            reinterpret_cast<sockaddr *>(&sender), &senderLength);
            const bool isQuery = size == static_cast<ssize_t>(sizeof kQuery - 1)
                                 && std::memcmp(datagram, kQuery, sizeof kQuery - 1) == 0;
            if (isQuery)
                ::sendto(socket_, reply_.data(), reply_.size(), 0, reinterpret_cast<sockaddr *>(&sender),
                         senderLength);
        }
    }

    int socket_ = -1;
    std::string reply_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

AlpacaRequest alpacaRequestOf(const httplib::Request &request)
{
    AlpacaRequest out{request.method, request.path, {}};
    httplib::Params parameters = request.params;
    // PUT parameters come in a form body, which this library leaves unparsed.
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        httplib::detail::parse_query_text(request.body, parameters);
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

struct StationServer::Impl
{
    explicit Impl(SnapshotBoard &b) : board(b) {}

    void route()
    {
        http.new_task_queue = [this] { return new WorkerPool(http.connections); };
        // The library listens with a backlog of 5, too few for a burst of
        // clients; the socket is kept so that start() can widen it.
        http.set_socket_options([this](int socket) {
            httplib::default_socket_options(socket);
            // Inherited by every accepted connection: small replies go out
            // at once instead of waiting for the client's delayed ACK.
            const int on = 1;
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            listeningSocket = socket;
        });
        // The figures the library announces in its Keep-Alive header.
        http.set_keep_alive_timeout(kKeepAliveIdleMs / 1000);
        http.set_keep_alive_max_count(kKeepAliveRequests);
        http.set_logger([](const httplib::Request &, const httplib::Response &response) {
            lastStatus = response.status;
        });
        http.set_payload_max_length(kMaxBody);
        http.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
        http.set_exception_handler(
            [](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
                response.status = 500;
                response.set_content("Internal server error\n", "text/plain; charset=utf-8");
            });
        http.set_error_handler([](const httplib::Request &, httplib::Response &response) {
            if (response.body.empty())
                response.set_content("HTTP status " + std::to_string(response.status) + "\n",
                                     "text/plain; charset=utf-8");
        });
        // Every path is answered by code: nothing is ever served from the
        // file system.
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

    void dispatch(const httplib::Request &request, httplib::Response &response)
    {
        const std::shared_ptr<const SkySnapshot> sky = board.latest();
        const std::string &path = request.path;
        if (AlpacaDevices::handles(path))
            return send(response, alpaca->handle(alpacaRequestOf(request), *sky, steadyNowMs(), unixNowMs()));
        if (request.method != "GET" && request.method != "HEAD")
            return send(response, {405, "text/plain; charset=utf-8", "This server only reads\n"});
        if (path == "/")
            return send(response, {200, "text/html; charset=utf-8", livePageHtml()});
        if (path == "/metrics")
            return send(response, {200, kMetricsContentType, metricsText(*sky)});
        if (path == "/state")
            return send(response, {200, "application/json", pageStateJson(*sky, board.series.end())});
        if (path == "/series")
            return send(response, seriesReply(board.series, request.get_param_value("from"),
                                              request.get_param_value("limit")));
        if (path == "/events")
            return events(response);
        send(response, {404, "text/plain; charset=utf-8", "Not found\n"});
    }

    // Server-sent events: the page's state after every published snapshot,
    // a comment now and then to notice a client that went away.
    void events(httplib::Response &response)
    {
        if (++eventStreams > kMaxEventStreams) {
            --eventStreams;
            return send(response, {503, "text/plain; charset=utf-8", "Too many live pages\n"});
        }
        response.set_header("X-Accel-Buffering", "no");
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, seen = kNeverSent](std::size_t, httplib::DataSink &sink) mutable {
                const std::shared_ptr<const SkySnapshot> sky =
                    seen == kNeverSent ? board.latest() : board.waitBeyond(seen, kEventKeepAliveMs);
                if (stopping)
                    return false;
                std::string message = ": waiting\n\n";
                if (seen == kNeverSent || sky->sequence > seen) {
                    message = "data: " + pageStateJson(*sky, board.series.end()) + "\n\n";
                    seen = sky->sequence;
                }
                return sink.write(message.data(), message.size());
            },
            [this](bool) { --eventStreams; });
    }

    SnapshotBoard &board;
    GuardedServer http;
    std::unique_ptr<AlpacaDevices> alpaca;
    DiscoveryResponder discovery;
    std::thread thread;
    std::atomic<int> eventStreams{0};
    std::atomic<bool> stopping{false};
    int port = 0;
    int listeningSocket = -1;
};

StationServer::StationServer(SnapshotBoard &board) : impl_(std::make_unique<Impl>(board)) {}

StationServer::~StationServer()
{
    stop();
}

std::string StationServer::start(const ServeAddress &address)
{
    impl_->route();
    errno = 0;
    httplib::Server &http = impl_->http;
    const int bound = address.port != 0 ? (http.bind_to_port(address.host, address.port) ? address.port : -1)
                                        : http.bind_to_any_port(address.host);
    if (bound < 0) {
        const int error = errno;
        return "cannot listen on " + address.host + ":" + std::to_string(address.port) + ": "
               + (error ? std::strerror(error) : "address not usable");
    }
    impl_->port = bound;
    ::listen(impl_->listeningSocket, kListenBacklog);
    impl_->alpaca = std::make_unique<AlpacaDevices>(AlpacaIdentity{"", machineSeed(impl_->port)});
    const std::string discoveryProblem = impl_->discovery.start(address.host, impl_->port);
    if (!discoveryProblem.empty())
        std::cerr << "noxel-zenitor: no Alpaca discovery on UDP port " << kDiscoveryPort << ": "
                  << discoveryProblem << "\n";
    impl_->thread = std::thread([this] {
        yieldToTheCycle();
        // The workers start from this thread and inherit the mask: a write to
        // a client that went away fails with EPIPE instead of ending the
        // process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        impl_->http.listen_after_bind();
    });
    return {};
}

int StationServer::port() const
{
    return impl_->port;
}

void StationServer::stop()
{
    if (!impl_->thread.joinable())
        return;
    impl_->stopping = true;
    impl_->board.stopWaiting();
    impl_->http.stop();
    impl_->thread.join();
    impl_->discovery.stop();
}
