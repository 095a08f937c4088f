#pragma once

// An Alpaca discovery query sent to 127.0.0.1, on Linux and on Windows.

#include "loopbackaddress.h"
#include "socketcalls.h"

#include <QByteArray>

// Sends the discovery datagram to 127.0.0.1 and gives the first answer.
inline QByteArray discover(const QByteArray &datagram, int timeoutMs)
{
    const sockets::SocketLayer layer;
    // Connected, so that only the answer from the discovery port comes in.
    const sockets::Handle socket = connectToLoopback(32227, SOCK_DGRAM);
    if (socket == sockets::kNoSocket)
        return {};
    QByteArray answer;
    if (sockets::sendSome(socket, datagram.constData(), static_cast<std::size_t>(datagram.size())) >= 0
        && sockets::waitUntil(socket, sockets::Readiness::Readable, timeoutMs)) {
        char buffer[256];
        const std::ptrdiff_t n = sockets::receiveSome(socket, buffer, sizeof buffer);
        answer = QByteArray(buffer, n > 0 ? static_cast<qsizetype>(n) : 0);
    }
    sockets::release(socket);
    return answer;
}
