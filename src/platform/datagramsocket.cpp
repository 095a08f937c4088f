#include "datagramsocket.h"

// The same on both systems, but for the headers and the types of lengths
// (an option's value as a char pointer serves both).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <cstring>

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

#ifndef _WIN32
// The index of the interface that carries the IPv4 address; 0 when none does.
int interfaceOf(const in_addr &address)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    int index = 0;
    for (const ifaddrs *entry = list; entry && index == 0; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET
            && reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr == address.s_addr)
            index = static_cast<int>(if_nametoindex(entry->ifa_name));
    }
    freeifaddrs(list);
    return index;
}

// An IPv4 address of one interface that is not loopback: one whose
// subnet's broadcasts a socket bound to it would not hear.
bool isInterfaceAddress(const std::string &host, in_addr &address)
{
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && address.s_addr != htonl(INADDR_ANY)
           && (ntohl(address.s_addr) >> 24) != 127;
}
#endif

} // namespace

DatagramSocket::~DatagramSocket()
{
    close();
}

std::string DatagramSocket::bind(const std::string &host, int port)
{
#ifndef _WIN32
    in_addr address{};
    if (isInterfaceAddress(host, address)) {
        interface_ = interfaceOf(address);
        if (interface_ != 0)
            return bindToInterfaceOf(host, port);
    }
#endif
    return bindToAddress(host, port);
}

// Windows hands a socket bound to an interface's address the broadcasts
// that arrive there; elsewhere this is for POSIX.
std::string DatagramSocket::bindToInterfaceOf(const std::string &host, int port)
{
    const std::string problem = bindToAddress("0.0.0.0", port);
    if (!problem.empty())
        return problem;
#ifndef _WIN32
    setOption(socket_, IPPROTO_IP, IP_PKTINFO);
#endif
    answerFrom_ = host;
    return {};
}

std::string DatagramSocket::bindToAddress(const std::string &host, int port)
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
#ifndef _WIN32
    if (!answerFrom_.empty()) {
        answerOnInterface(answer);
        return;
    }
#endif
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

#ifndef _WIN32
// A datagram that came in on another interface is read and dropped; the
// answer leaves from the address served, whichever the route would pick.
void DatagramSocket::answerOnInterface(const Answer &answer)
{
    char datagram[kLongestQuery];
    sockaddr_in sender{};
    iovec buffer{datagram, sizeof datagram};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &buffer;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(socket_, &message, 0);
    if (size < 0)
        return;
    int arrivedOn = 0;
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO)
            arrivedOn = reinterpret_cast<const in_pktinfo *>(CMSG_DATA(header))->ipi_ifindex;
    }
    if (arrivedOn != interface_)
        return;
    const std::string reply = answer(std::string_view(datagram, static_cast<std::size_t>(size)));
    if (reply.empty())
        return;
    in_pktinfo from{};
    inet_pton(AF_INET, answerFrom_.c_str(), &from.ipi_spec_dst);
    iovec replyBuffer{const_cast<char *>(reply.data()), reply.size()};
    message.msg_iov = &replyBuffer;
    message.msg_controllen = CMSG_SPACE(sizeof from);
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof from);
    std::memcpy(CMSG_DATA(header), &from, sizeof from);
    ::sendmsg(socket_, &message, 0);
}
#endif

void DatagramSocket::close()
{
    if (socket_ != sockets::kNoSocket)
        sockets::release(socket_);
    socket_ = sockets::kNoSocket;
    interface_ = 0;
    answerFrom_.clear();
}
