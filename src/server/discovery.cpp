#include "discovery.h"

#include "alpaca.h"
#include "serverthread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

DiscoveryResponder::~DiscoveryResponder()
{
    stop();
}

std::string DiscoveryResponder::start(const std::string &host, int httpPort)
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
    thread_ = startServerThread([this] { run(); });
    return {};
}

void DiscoveryResponder::stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

void DiscoveryResponder::run()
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
