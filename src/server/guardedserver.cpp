// The hardened connection handling, fenced: this file alone relies on
// cpp-httplib internals, all of them as of 0.11.x (tested with 0.11.4, the
// version CMake insists on):
//   - Server::process_and_close_socket, a PRIVATE virtual, overridden to read
//     each connection through GuardedStream and to refuse one beyond the cap;
//   - Server::process_request, PROTECTED, called once per request;
//   - the httplib::Stream interface (is_readable, is_writable, read, write,
//     get_remote_ip_and_port, get_local_ip_and_port, socket) as process_request
//     uses it: read() until the head is complete, then the declared body, and
//     each response written starting with its status line;
//   - that the accepting loop hands every accepted socket to the task queue
//     (made by new_task_queue, shut down when the loop ends) as one task
//     that calls process_and_close_socket, which alone closes the socket;
//   - that a response's status line and headers reach write() in one call;
//   - that stop() ends only an accepting loop that is already running;
//   - httplib::detail::parse_query_text, for form bodies.
// A newer library changes several of these; port this file, and nothing
// else, when moving to one. Its own calls on the sockets are the platform
// layer's (socketcalls.h), the same on POSIX and Windows.

#include "guardedserver.h"

#include "clocks.h"
#include "httpreply.h"
#include "socketcalls.h"
#include "workerpool.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>

namespace {

// Accepted connections waiting or being served; beyond it a client is told
// 503 at once instead of queueing without bound.
constexpr int kMaxConnections = 256;
// A couple of workers wait at rest; more start while all are busy, up to a
// ceiling above a handful of clients that send half a request and wait
// (each of those is dropped once its time to arrive is over).
constexpr PoolSize kPoolSize{2, 48, kMaxConnections, std::chrono::seconds(10)};
// The connections one client address may have on the workers at once (a
// third of them): a browser opens six, an observatory's programs on one
// computer a few more; a host that holds its share leaves the other two
// thirds to everyone else.
constexpr int kMostPerClient = 16;
// The whole request (line, headers and body) must arrive within this time
// and these bytes, however slowly it trickles in.
constexpr int kRequestArrivalMs = 5000;
constexpr std::size_t kMaxBody = 8192;
constexpr std::size_t kMaxHead = 16384;
constexpr int kPollSliceMs = 200;
constexpr int kDrainMs = 500;
constexpr int kWriteTimeoutMs = 5000;
constexpr int kKeepAliveIdleMs = 2000;
constexpr std::size_t kKeepAliveRequests = 100;
// A kept-alive connection is watched this long by its worker, for the
// requests a browser sends right after another, before it is parked.
constexpr int kNextRequestMs = 100;
// Kept-alive connections parked between requests (after their first); one
// beyond is closed.
constexpr int kMostIdleConnections = 512;
// The send buffer of an event stream: a client that stops reading fills it,
// and the client's receive buffer, with little, so that it is noticed.
constexpr int kStreamSendBuffer = 16384;

using sockets::Readiness;

// Best effort and never blocking: for connections that are closed anyway.
void sendBrief(sockets::Handle socket, int status, const char *reason)
{
    const std::string text = "HTTP/1.1 " + std::to_string(status) + ' ' + reason
                             + "\r\nConnection: close\r\nContent-Type: " + kPlainText + "\r\nContent-Length: "
                             + std::to_string(std::strlen(reason) + 1) + "\r\n\r\n" + reason + '\n';
    sockets::sendWithoutWaiting(socket, text.data(), text.size());
}

// Leaves `ip` and `port` as they are when the system cannot say.
void takeEndpoint(const sockets::Endpoint &endpoint, std::string &ip, int &port)
{
    if (endpoint.ip.empty())
        return;
    ip = endpoint.ip;
    port = endpoint.port;
}

// A connection's socket as the library reads and writes it. Each request
// gets a deadline and a byte budget for its arrival, so a client that
// trickles a request in, or sends header lines without end, is answered
// 408 or 431 and dropped instead of holding a worker. Writes never raise
// SIGPIPE.
class GuardedStream : public httplib::Stream
{
public:
    explicit GuardedStream(sockets::Handle socket) : socket_(socket) {}

    void expectRequest()
    {
        deadline_ = steadyNow() + std::chrono::milliseconds(kRequestArrivalMs);
        head_.clear();
        headDone_ = false;
        bodyTooLarge_ = false;
        lengthUnreadable_ = false;
        bodyLeft_ = 0;
        status_ = 0;
    }
    bool hasBuffered() const { return begin_ < end_; }
    bool refused() const { return refused_; }
    // The status of the response written since expectRequest(), or 0.
    int status() const { return status_; }

    bool is_readable() const override
    {
        return hasBuffered()
               || sockets::waitUntil(socket_, Readiness::Readable, millisecondsUntil(deadline_));
    }
    bool is_writable() const override
    {
        return !refused_ && sockets::waitUntil(socket_, Readiness::Writable, kWriteTimeoutMs);
    }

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
            // Refused with its head, before the library reads the length
            // its own way (as 0, or as a huge one to wait for).
            if (headDone_ && lengthUnreadable_)
                return refuse(400, "Bad Request");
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
        if (noteStatus(ptr, size) && isEventStream(ptr, size))
            sockets::limitSendBuffer(socket_, kStreamSendBuffer);
        if (!sockets::waitUntil(socket_, Readiness::Writable, kWriteTimeoutMs))
            return -1;
        return sockets::sendSome(socket_, ptr, size);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        takeEndpoint(sockets::peerOf(socket_), ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        takeEndpoint(sockets::localOf(socket_), ip, port);
    }
    socket_t socket() const override { return socket_; }

private:
    bool fill()
    {
        for (;;) {
            const int left = millisecondsUntil(deadline_);
            if (left == 0)
                return refuse(408, "Request Timeout") >= 0;
            if (sockets::waitUntil(socket_, Readiness::Readable, std::min(left, kPollSliceMs)))
                break;
        }
        const std::ptrdiff_t n = sockets::receiveSome(socket_, buffer_, sizeof buffer_);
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
            const char *after = parsed.ptr;
            while (*after == ' ' || *after == '\t')
                ++after;
            // Anything but a whole number of bytes ("-5", "5x", "") cannot
            // be waited for: refused at once, before its body is read.
            lengthUnreadable_ = parsed.ec != std::errc() || *after != '\r';
            bodyLeft_ = lengthUnreadable_ ? 0 : std::min(declared, kMaxBody);
            bodyTooLarge_ = !lengthUnreadable_ && declared > kMaxBody;
        }
        return head_.size() - before;
    }

    // A response starts with its status line, "HTTP/1.1 NNN "; whether
    // these bytes are that start.
    bool noteStatus(const char *ptr, size_t size)
    {
        static const char kVersion[] = "HTTP/1.1 ";
        constexpr std::size_t kPrefix = sizeof kVersion - 1;
        if (status_ != 0 || size < kPrefix + 3 || std::memcmp(ptr, kVersion, kPrefix) != 0)
            return false;
        std::from_chars(ptr + kPrefix, ptr + kPrefix + 3, status_);
        return true;
    }

    // Whether a response's head, written at once, is that of an event stream.
    static bool isEventStream(const char *ptr, size_t size)
    {
        const std::string_view head(ptr, size);
        const std::size_t end = head.find("\r\n\r\n");
        static const std::string streamType = std::string("\r\nContent-Type: ") + kEventStream;
        return head.substr(0, end).find(streamType) != std::string_view::npos;
    }

    ssize_t refuse(int status, const char *reason)
    {
        sendBrief(socket_, status, reason);
        refused_ = true;
        return -1;
    }

    sockets::Handle socket_;
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string head_;
    bool headDone_ = false;
    bool bodyTooLarge_ = false;
    bool lengthUnreadable_ = false;
    std::size_t bodyLeft_ = 0;
    SteadyTime deadline_ = steadyNow();
    bool refused_ = false;
    int status_ = 0;
};

// Closing with unread bytes resets the connection, and the client may lose
// the refusal it was sent; so a little of what it still sends is read and
// dropped first (at most 4 MiB, for at most kDrainMs).
void drainBriefly(sockets::Handle socket)
{
    sockets::stopSending(socket);
    const auto deadline = steadyNow() + std::chrono::milliseconds(kDrainMs);
    char sink[4096];
    for (int round = 0;
         round < 1024 && sockets::waitUntil(socket, Readiness::Readable, millisecondsUntil(deadline));
         ++round)
        if (sockets::receiveSome(socket, sink, sizeof sink) <= 0)
            break;
}

// A close with unread bytes resets the connection, and the client may lose
// the refusal just sent: what has arrived already is read first, without
// waiting for more (a refused client gets no worker's time).
void discardArrived(sockets::Handle socket)
{
    char sink[4096];
    for (int round = 0; round < 16 && sockets::waitUntil(socket, Readiness::Readable, 0); ++round)
        if (sockets::receiveSome(socket, sink, sizeof sink) <= 0)
            break;
}

// The library's accepting loop makes its task queue and shuts it down when
// it ends; the pool outlives the loop, since parked connections come back
// to it, and is shut down by the server once nothing is parked.
class PoolHandle : public httplib::TaskQueue
{
public:
    explicit PoolHandle(WorkerPool &pool) : pool_(pool) {}
    void enqueue(std::function<void()> task) override { pool_.enqueue(std::move(task)); }
    void shutdown() override {}

private:
    WorkerPool &pool_;
};

} // namespace

GuardedServer::GuardedServer()
    : pool_(kPoolSize), shares_(kMostPerClient),
      idle_(kMostIdleConnections, std::chrono::milliseconds(kKeepAliveIdleMs - kNextRequestMs),
            [this](sockets::Handle socket, std::size_t requestsLeft) { resume(socket, requestsLeft); })
{
    new_task_queue = [this] { return new PoolHandle(pool_); };
    // The figures the library announces in its Keep-Alive header.
    set_keep_alive_timeout(kKeepAliveIdleMs / 1000);
    set_keep_alive_max_count(kKeepAliveRequests);
    set_payload_max_length(kMaxBody);
}

bool GuardedServer::serveUntilStopped()
{
    acceptingThread_ = std::this_thread::get_id();
    const bool served = stopping_ || listen_after_bind();
    acceptingEnded_ = true;
    idle_.stop();
    pool_.shutdown();
    return served;
}

void GuardedServer::stopServing()
{
    stopping_ = true;
    // The library's stop() ends only an accepting loop that is already
    // running; one stopped right after its start is asked again until the
    // loop runs (and ends) or was never entered.
    while (!acceptingEnded_) {
        if (is_running()) {
            stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool GuardedServer::process_and_close_socket(socket_t socket)
{
    // The pool runs a connection it has no room for at once on the thread
    // that hands it over, the accepting one.
    if (std::this_thread::get_id() == acceptingThread_) {
        sendBrief(socket, 503, "Too many connections");
        sockets::closeConnection(socket);
    } else {
        serveAndEnd(socket, kKeepAliveRequests);
    }
    return true;
}

void GuardedServer::serveAndEnd(sockets::Handle socket, std::size_t requestsLeft)
{
    const ClientShares::Share share = shares_.take(sockets::peerOf(socket).ip);
    if (!share) {
        sendBrief(socket, 503, "Too many connections from one address");
        discardArrived(socket);
        sockets::closeConnection(socket);
        return;
    }
    switch (serve(socket, requestsLeft)) {
    case Outcome::Park:
        idle_.park(socket, requestsLeft);
        return;
    case Outcome::Drain:
        drainBriefly(socket);
        break;
    case Outcome::Close:
        break;
    }
    sockets::closeConnection(socket);
}

// On the thread that watches the parked connections: never serves there.
void GuardedServer::resume(sockets::Handle socket, std::size_t requestsLeft)
{
    if (stopping_ || !pool_.offer([this, socket, requestsLeft] { serveAndEnd(socket, requestsLeft); })) {
        if (!stopping_)
            sendBrief(socket, 503, "Too many connections");
        sockets::closeConnection(socket);
    }
}

GuardedServer::Outcome GuardedServer::serve(sockets::Handle socket, std::size_t &requestsLeft)
{
    GuardedStream stream(socket);
    for (; requestsLeft > 0; --requestsLeft) {
        // A new connection waits for its first request on its worker, so
        // that silent ones count against the cap and are refused beyond it.
        // A kept-alive one that says nothing for a moment waits parked, so
        // an idle client never keeps a worker from one that has a request.
        const bool fresh = requestsLeft == kKeepAliveRequests;
        if (!stream.hasBuffered() && fresh && !firstRequestComes(socket))
            return Outcome::Close;
        if (!stream.hasBuffered() && !fresh
            && !sockets::waitUntil(socket, Readiness::Readable, kNextRequestMs))
            return stopping_ ? Outcome::Close : Outcome::Park;
        if (stopping_)
            return Outcome::Close;
        stream.expectRequest();
        bool closed = false;
        const bool kept = process_request(stream, requestsLeft == 1, closed, nullptr);
        if (stream.refused())
            return Outcome::Drain;
        // After a request it could not read, the stream cannot be trusted
        // to be at the start of the next one.
        if (!kept || closed || stream.status() == 400)
            return Outcome::Close;
    }
    return Outcome::Close;
}

bool GuardedServer::firstRequestComes(sockets::Handle socket) const
{
    for (int waited = 0; waited < kKeepAliveIdleMs; waited += kPollSliceMs)
        if (stopping_)
            return false;
        else if (sockets::waitUntil(socket, Readiness::Readable, kPollSliceMs))
            return true;
    return false;
}

void addFormFields(const std::string &body, httplib::Params &parameters)
{
    httplib::detail::parse_query_text(body, parameters);
}
