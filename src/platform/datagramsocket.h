#pragma once

// A UDP socket that answers short queries where they came from, for the
// server's discovery, on the socket calls both systems have.

#include "socketcalls.h"

#include <functional>
#include <string>
#include <string_view>

class DatagramSocket
{
public:
    // The bytes of a datagram that are looked at; a longer one is no query.
    static constexpr std::size_t kLongestQuery = 64;

    // What a query is answered with; "" for no answer.
    using Answer = std::function<std::string(std::string_view query)>;

    DatagramSocket() = default;
    ~DatagramSocket(); // close()
    DatagramSocket(const DatagramSocket &) = delete;
    DatagramSocket &operator=(const DatagramSocket &) = delete;

    // Binds to `port` on `host`, an IPv4 or IPv6 address in numbers (an IPv6
    // one for IPv6 alone); other programs that ask to may share the port.
    // Gives "" or the reason it cannot.
    std::string bind(const std::string &host, int port);

    // Waits up to `timeoutMs` for one datagram and sends its answer back to
    // its sender.
    void answerNext(int timeoutMs, const Answer &answer);

    void close();

private:
    sockets::SocketLayer layer_;
    sockets::Handle socket_ = sockets::kNoSocket;
};
