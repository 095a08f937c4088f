#include "datagramsocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

void DatagramSocket::answerNext(int timeoutMs, const Answer &answer)
{
    if (!sockets::waitUntil(socket_, sockets::Readiness::Readable, timeoutMs))
        return;
    char datagram[kLongestQuery];
    sockaddr_storage sender{};
    int senderLength = sizeof sender;
    // A datagram longer than the buffer fails (WSAEMSGSIZE) instead of
    // being cut short as on POSIX: either way it is no query.
    const int size = ::recvfrom(socket_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr *>(&sender),
                                &senderLength);
    if (size < 0)
        return;
    const std::string reply = answer(std::string_view(datagram, static_cast<std::size_t>(size)));
    if (!reply.empty())
        ::sendto(socket_, reply.data(), static_cast<int>(reply.size()), 0,
                 reinterpret_cast<sockaddr *>(&sender), senderLength);
}
