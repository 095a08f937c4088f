#include "datagramsocket.h"

// Binding is the same on both systems, but for the headers and the type of
// an option's value (a char pointer serves both).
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

void DatagramSocket::close()
{
    if (socket_ != sockets::kNoSocket)
        sockets::release(socket_);
    socket_ = sockets::kNoSocket;
}
