/*
 * Waits for one datagram, hands its bytes to the callback and sends a non-empty reply to the
 * sender's address.
 */
#include "datagramsocket.h"

#include <sys/socket.h>

#include <cstring>

void DatagramSocket::answerNext(int timeoutMs, const Answer &answer)
{
    if (!sockets::waitUntil(socket_, sockets::Readiness::Readable, timeoutMs))
        return;
    char datagram[kLongestQuery];
    sockaddr_storage sender{};
    socklen_t senderLength = sizeof sender;
    // An empty datagram gives size 0 and still reaches the callback; one longer than the buffer
    // arrives cut short.
    const ssize_t size = ::recvfrom(socket_, datagram, sizeof datagram, 0,
                                    reinterpret_cast<sockaddr *>(&sender), &senderLength);
    if (size < 0)
        return;
    const std::string reply = answer(std::string_view(datagram, static_cast<std::size_t>(size)));
    if (!reply.empty())
        ::sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&sender), senderLength);
}
