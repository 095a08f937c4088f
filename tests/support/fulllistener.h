#pragma once

// A loopback listener that takes no more connections: its backlog of one is
// full, so the system drops every further handshake unanswered, as a host
// that is down or a firewall that drops would. For what an unanswered
// connection costs, without any host but this one.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

class FullListener
{
public:
    // On the IPv4 loopback and a port the system picks, or on the loopback
    // of `family` (AF_INET, AF_INET6) and `port`.
    explicit FullListener(int family = AF_INET, std::uint16_t port = 0)
    {
        listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            auto &ipv6 = reinterpret_cast<sockaddr_in6 &>(address);
            ipv6.sin6_family = AF_INET6;
            ipv6.sin6_addr = in6addr_loopback;
            ipv6.sin6_port = htons(port);
            length = sizeof ipv6;
        } else {
            auto &ipv4 = reinterpret_cast<sockaddr_in &>(address);
            ipv4.sin_family = AF_INET;
            ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ipv4.sin_port = htons(port);
            length = sizeof ipv4;
        }
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        auto *target = reinterpret_cast<sockaddr *>(&address);
        if (::bind(listener_, target, length) != 0 || ::listen(listener_, 0) != 0)
            return;
        ::getsockname(listener_, target, &length);
        // Connections that complete at once fill the queue, until one does not.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            waiting_.push_back(client);
            ::connect(client, target, length);
            pollfd done{client, POLLOUT, 0};
            if (::poll(&done, 1, 200) == 0) {
                port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(address).sin6_port
                                                 : reinterpret_cast<sockaddr_in &>(address).sin_port);
                return;
            }
        }
    }
    ~FullListener()
    {
        for (const int fd : waiting_)
            ::close(fd);
        if (listener_ >= 0)
            ::close(listener_);
    }
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;

    // 0 when the system here answered every handshake all the same.
    std::uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    std::vector<int> waiting_;
    std::uint16_t port_ = 0;
};
