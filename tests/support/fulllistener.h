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
    FullListener()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(listener_, 0) != 0)
            return;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        // Connections that complete at once fill the queue, until one does not.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            waiting_.push_back(client);
            ::connect(client, reinterpret_cast<sockaddr *>(&address), length);
            pollfd done{client, POLLOUT, 0};
            if (::poll(&done, 1, 200) == 0) {
                port_ = ntohs(address.sin_port);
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
