#pragma once

// An Alpaca discovery query sent to 127.0.0.1 as a client on the network
// sends it.

#include "loopbackaddress.h"

#include <QByteArray>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Sends the discovery datagram to 127.0.0.1 and gives the first answer.
inline QByteArray discover(const QByteArray &datagram, int timeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = loopbackAddress(32227);
    ::sendto(fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
             reinterpret_cast<const sockaddr *>(&to), sizeof to);
    pollfd ready{fd, POLLIN, 0};
    QByteArray answer;
    if (::poll(&ready, 1, timeoutMs) > 0) {
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        answer = QByteArray(buffer, n > 0 ? static_cast<int>(n) : 0);
    }
    ::close(fd);
    return answer;
}
