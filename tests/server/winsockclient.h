#pragma once

// HTTP and UDP over Winsock loopback with nothing in between, as a Windows
// client sends them: the bytes a test writes are the bytes the server
// reads, so malformed requests go out as they are. Winsock must be started
// (sockets::SocketLayer) while these are used.

#include "clocks.h"
#include "loopbackaddress.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

// Whether `data` holds a whole answer: its head and as much body as its
// Content-Length gives.
inline bool isWholeAnswer(const std::string &data)
{
    const std::size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    static const std::regex length("\r\ncontent-length: *(\\d+)", std::regex::icase);
    std::smatch match;
    const std::string head = data.substr(0, end);
    return std::regex_search(head, match, length) && data.size() - end - 4 >= std::stoul(match[1].str());
}

// A TCP connection to 127.0.0.1:port, closed with the object.
class LoopbackConnection
{
public:
    explicit LoopbackConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))
    {
        const sockaddr_in address = loopbackAddress(port);
        if (::connect(socket_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::closesocket(socket_);
            socket_ = INVALID_SOCKET;
        }
    }
    ~LoopbackConnection()
    {
        if (socket_ != INVALID_SOCKET)
            ::closesocket(socket_);
    }
    LoopbackConnection(const LoopbackConnection &) = delete;
    LoopbackConnection &operator=(const LoopbackConnection &) = delete;

    bool isOpen() const { return socket_ != INVALID_SOCKET; }

    // The close at the end sends a reset instead of an orderly goodbye.
    void resetOnClose()
    {
        const linger now{1, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&now), sizeof now);
    }

    bool send(const std::string &bytes)
    {
        for (std::size_t sent = 0; isOpen() && sent < bytes.size();) {
            const int n = ::send(socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return isOpen();
    }

    // What comes until the server closes, or within `timeoutMs`; with
    // `oneAnswer`, only until a whole answer is there.
    std::string receive(int timeoutMs, bool oneAnswer = false)
    {
        std::string data;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (isOpen() && !(oneAnswer && isWholeAnswer(data))) {
            WSAPOLLFD ready{socket_, POLLRDNORM, 0};
            const int left = millisecondsUntil(deadline);
            if (left == 0 || WSAPoll(&ready, 1, left) <= 0)
                break;
            char buffer[65536];
            const int n = ::recv(socket_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        return data;
    }

private:
    SOCKET socket_;
};

struct HttpAnswer
{
    int status = 0; // 0: no answer
    std::string head;
    std::string body;
};

inline HttpAnswer parseHttp(const std::string &data)
{
    const std::size_t end = data.find("\r\n\r\n");
    if (data.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos)
        return {};
    return {std::atoi(data.substr(9, 3).c_str()), data.substr(0, end), data.substr(end + 4)};
}

// One request as raw bytes; its answer, as a browser reads it even when
// the server refused the request while it was still being sent.
inline HttpAnswer exchange(int port, const std::string &raw, int timeoutMs = 15000)
{
    LoopbackConnection connection(port);
    if (!connection.send(raw) && !connection.isOpen())
        return {};
    return parseHttp(connection.receive(timeoutMs, true));
}

inline HttpAnswer httpGet(int port, const std::string &target)
{
    return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

inline HttpAnswer httpPut(int port, const std::string &target, const std::string &form)
{
    return exchange(port, "PUT " + target
                              + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                              + std::to_string(form.size()) + "\r\n\r\n" + form);
}

// Sends `datagram` to 127.0.0.1:port and gives the first answer within
// `timeoutMs`, "" for none.
inline std::string askOverUdp(int port, const std::string &datagram, int timeoutMs)
{
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const sockaddr_in to = loopbackAddress(port);
    ::sendto(socket, datagram.data(), static_cast<int>(datagram.size()), 0,
             reinterpret_cast<const sockaddr *>(&to), sizeof to);
    WSAPOLLFD ready{socket, POLLRDNORM, 0};
    std::string answer;
    if (WSAPoll(&ready, 1, timeoutMs) > 0) {
        char buffer[256];
        const int n = ::recv(socket, buffer, sizeof buffer, 0);
        answer.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::closesocket(socket);
    return answer;
}
