#include "datagramsocket.h"

// The same on both systems, but for the headers and the types of lengths
// (an option's value as a char pointer serves both).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>

namespace {

#ifdef _WIN32
using AddressLength = int;
using BufferLength = int;
#else
using AddressLength = socklen_t;
using BufferLength = std::size_t;
#endif

void setOption(sockets::Handle socket, int level, int name)
{
    const int on = 1;
    setsockopt(socket, level, name, reinterpret_cast<const char *>(&on), sizeof on);
}

} // namespace

DatagramSocket::~DatagramSocket()
{
    close();
}

std::string DatagramSocket::bind(const std::string &host, int port)
{
    const bool v6 = host.find(':') != std::string::npos;
    sockets::clearLastError();
    socket_ = sockets::openDatagramSocket(v6);
    if (socket_ == sockets::kNoSocket)
        return sockets::lastErrorText();
    setOption(socket_, SOL_SOCKET, SO_REUSEADDR);
    sockaddr_storage address{};
    socklen_t length = 0;
    const auto networkPort = htons(static_cast<std::uint16_t>(port));
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = networkPort;
        inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
        setOption(socket_, IPPROTO_IPV6, IPV6_V6ONLY);
        length = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&address);
        a->sin_family = AF_INET;
        a->sin_port = networkPort;
        inet_pton(AF_INET, host.c_str(), &a->sin_addr);
        length = sizeof *a;
    }
    if (::bind(socket_, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        const std::string reason = sockets::lastErrorText();
        close();
        return reason;
    }
    return {};
}

void DatagramSocket::answerNext(int timeoutMs, const Answer &answer)
{
    if (!sockets::waitUntil(socket_, sockets::Readiness::Readable, timeoutMs))
        return;
    char datagram[kLongestQuery];
    sockaddr_storage sender{};
    AddressLength senderLength = sizeof sender;
    // A datagram longer than the buffer is cut short on POSIX and fails on
    // Windows (WSAEMSGSIZE): either way it is no query.
    const auto size = ::recvfrom(socket_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr *>(&sender),
                                 &senderLength);
    if (size < 0)
        return;
    const std::string reply = answer(std::string_view(datagram, static_cast<std::size_t>(size)));
    if (!reply.empty())
        ::sendto(socket_, reply.data(), static_cast<BufferLength>(reply.size()), 0,
                 reinterpret_cast<sockaddr *>(&sender), senderLength);
}

void DatagramSocket::close()
{
    if (socket_ != sockets::kNoSocket)
        sockets::release(socket_);
    socket_ = sockets::kNoSocket;
}
