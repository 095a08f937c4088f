#pragma once

// HTTP over loopback with nothing in between: the bytes a test writes are
// the bytes the server reads, so malformed requests can be sent as they are.
// The same on Linux and on Windows, on the platform layer's socket calls.

#include "loopbackaddress.h"
#include "socketcalls.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

struct HttpResult
{
    int status = 0; // 0: no answer
    QByteArray head;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// A connection to 127.0.0.1:port, closed with the object.
class LoopbackSocket
{
public:
    // From 127.0.0.`fromHost` when given (see connectToLoopback).
    explicit LoopbackSocket(int port, std::uint8_t fromHost = 0)
        : socket_(connectToLoopback(port, SOCK_STREAM, fromHost))
    {}
    ~LoopbackSocket()
    {
        if (isOpen())
            sockets::release(socket_);
    }
    LoopbackSocket(const LoopbackSocket &) = delete;
    LoopbackSocket &operator=(const LoopbackSocket &) = delete;

    bool isOpen() const { return socket_ != sockets::kNoSocket; }

    // The close at the end sends a reset instead of an orderly goodbye.
    void resetOnClose()
    {
        if (isOpen())
            sendResetOnClose(socket_);
    }

    bool send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (isOpen() && sent < bytes.size()) {
            const std::ptrdiff_t n = sockets::sendSome(socket_, bytes.constData() + sent,
                                                       static_cast<std::size_t>(bytes.size() - sent));
            if (n <= 0)
                return false;
            sent += n;
        }
        return isOpen();
    }

    // Everything until the server closes, or what came within timeoutMs.
    QByteArray receiveAll(int timeoutMs)
    {
        return receive(timeoutMs, [](const QByteArray &) { return false; });
    }

    // One answer: up to the end of the body its Content-Length gives (a
    // server that keeps the connection open need not be waited out), or as
    // receiveAll without one.
    QByteArray receiveAnswer(int timeoutMs) { return receive(timeoutMs, isWholeAnswer); }

private:
    // Without a regular expression: the pollers of a test read their
    // answers on many threads at once, and one QRegularExpression is not
    // to be matched from several threads.
    static bool isWholeAnswer(const QByteArray &data)
    {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QByteArray head = data.left(end).toLower();
        const QByteArray name = "\r\ncontent-length:";
        const qsizetype start = head.indexOf(name);
        if (start < 0)
            return false;
        const qsizetype valueStart = start + name.size();
        const qsizetype lineEnd = head.indexOf("\r\n", valueStart);
        bool ok = false;
        const qlonglong length =
            head.mid(valueStart, lineEnd < 0 ? -1 : lineEnd - valueStart).trimmed().toLongLong(&ok);
        return ok && data.size() - end - 4 >= length;
    }

    template <typename IsComplete> QByteArray receive(int timeoutMs, IsComplete isComplete)
    {
        QByteArray data;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (isOpen()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0
                || !sockets::waitUntil(socket_, sockets::Readiness::Readable, static_cast<int>(left)))
                break;
            char buffer[65536];
            const std::ptrdiff_t n = sockets::receiveSome(socket_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            data.append(buffer, n);
            if (isComplete(data))
                break;
        }
        return data;
    }

    sockets::SocketLayer layer_;
    sockets::Handle socket_;
};

inline HttpResult parseHttp(const QByteArray &data)
{
    HttpResult result;
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (!data.startsWith("HTTP/1.1 ") || end < 0)
        return result;
    result.status = data.mid(9, 3).toInt();
    result.head = data.left(end);
    result.body = data.mid(end + 4);
    return result;
}

// One request as raw bytes; the server is asked to close afterwards.
inline HttpResult exchange(int port, const QByteArray &raw, int timeoutMs = 15000, std::uint8_t fromHost = 0)
{
    LoopbackSocket socket(port, fromHost);
    // A server that refuses a request part-way (too large, too slow) may
    // close while the rest is still being sent: its answer is read all the
    // same, as a browser would.
    if (!socket.send(raw) && !socket.isOpen())
        return {};
    return parseHttp(socket.receiveAnswer(timeoutMs));
}

inline HttpResult httpGet(int port, const QByteArray &target, std::uint8_t fromHost = 0)
{
    return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                    15000, fromHost);
}

inline HttpResult httpPut(int port, const QByteArray &target, const QByteArray &form,
                          std::uint8_t fromHost = 0)
{
    return exchange(port,
                    "PUT " + target
                        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                        + QByteArray::number(form.size()) + "\r\n\r\n" + form,
                    15000, fromHost);
}
