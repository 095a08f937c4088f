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
    // Gives "" or the reason it cannot. On Linux a socket bound to one of
    // the host's addresses hears no broadcast to that address's subnet: for
    // an IPv4 address that is not loopback it listens on every address and
    // takes only what arrives on that address's interface, answering from
    // that address.
    std::string bind(const std::string &host, int port);

    // Waits up to `timeoutMs` for one datagram and sends its answer back to
    // its sender.
    void answerNext(int timeoutMs, const Answer &answer);

    void close();

private:
    std::string bindToAddress(const std::string &host, int port);
    std::string bindToInterfaceOf(const std::string &host, int port);
    void answerOnInterface(const Answer &answer);

    sockets::SocketLayer layer_;
    sockets::Handle socket_ = sockets::kNoSocket;
    // Set by bindToInterfaceOf: the interface taken, the address answered from.
    int interface_ = 0;
    std::string answerFrom_;
};
