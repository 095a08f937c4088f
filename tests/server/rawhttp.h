#pragma once

// HTTP over loopback with nothing in between: the bytes a test writes are
// the bytes the server reads, so malformed requests can be sent as they are.

#include "loopbackaddress.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    explicit LoopbackSocket(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopbackAddress(port);
        if (::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~LoopbackSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LoopbackSocket(const LoopbackSocket &) = delete;
    LoopbackSocket &operator=(const LoopbackSocket &) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // The close at the end sends a reset instead of an orderly goodbye.
    void resetOnClose()
    {
        const linger now{1, 0};
        if (fd_ >= 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }

    bool send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (fd_ >= 0 && sent < bytes.size()) {
            const ssize_t n =
                ::send(fd_, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return fd_ >= 0;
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
    static bool isWholeAnswer(const QByteArray &data)
    {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        static const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = length.match(QString::fromLatin1(data.left(end)));
        return match.hasMatch() && data.size() - end - 4 >= match.captured(1).toLongLong();
    }

    template <typename IsComplete> QByteArray receive(int timeoutMs, IsComplete isComplete)
    {
        QByteArray data;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (fd_ >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd ready{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0)
                break;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            data.append(buffer, n);
            if (isComplete(data))
                break;
        }
        return data;
    }

    int fd_ = -1;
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
inline HttpResult exchange(int port, const QByteArray &raw, int timeoutMs = 15000)
{
    LoopbackSocket socket(port);
    // A server that refuses a request part-way (too large, too slow) may
    // close while the rest is still being sent: its answer is read all the
    // same, as a browser would.
    if (!socket.send(raw) && !socket.isOpen())
        return {};
    return parseHttp(socket.receiveAnswer(timeoutMs));
}

inline HttpResult httpGet(int port, const QByteArray &target)
{
    return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

inline HttpResult httpPut(int port, const QByteArray &target, const QByteArray &form)
{
    return exchange(port, "PUT " + target
                              + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                              + QByteArray::number(form.size()) + "\r\n\r\n" + form);
}
