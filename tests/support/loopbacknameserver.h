#pragma once

// A name server on 127.0.0.1:53 in a test's own network (see
// privatenetwork.h), that answers only when the test tells it to: until
// then it is a name server that never answers. Every name asked for IPv4
// is 127.0.0.1, no name has an IPv6 address; or, told so, no name exists.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

class LoopbackNameServer
{
public:
    enum class Knows {
        EveryName, // all are 127.0.0.1
        NoName,    // "no such name" to every question
    };

    explicit LoopbackNameServer(Knows knows = Knows::EveryName) : knows_(knows)
    {
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ = ::bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~LoopbackNameServer() { ::close(socket_); }
    LoopbackNameServer(const LoopbackNameServer &) = delete;
    LoopbackNameServer &operator=(const LoopbackNameServer &) = delete;

    bool listening() const { return listening_; }

    // Whether a question waits within `timeoutMs`, unanswered.
    bool questionWaits(int timeoutMs) const
    {
        pollfd ready{socket_, POLLIN, 0};
        return ::poll(&ready, 1, timeoutMs) == 1;
    }

    // Answers the questions that wait, if any, within `timeoutMs`: the count.
    int answerWithin(int timeoutMs)
    {
        int answered = 0;
        for (int wait = timeoutMs; questionWaits(wait); wait = 0) {
            std::array<unsigned char, 512> message{};
            sockaddr_in asker{};
            socklen_t askerLength = sizeof asker;
            const ssize_t size = ::recvfrom(socket_, message.data(), message.size(), 0,
                                            reinterpret_cast<sockaddr *>(&asker), &askerLength);
            const std::size_t reply = answer(message, size);
            if (reply > 0) {
                ::sendto(socket_, message.data(), reply, 0, reinterpret_cast<sockaddr *>(&asker),
                         askerLength);
                ++answered;
            }
        }
        return answered;
    }

private:
    // Turns the question in `message` into its answer in place: its size, 0
    // for what is no question of one name.
    std::size_t answer(std::array<unsigned char, 512> &message, ssize_t size) const
    {
        constexpr std::size_t kHeader = 12;
        if (size < ssize_t(kHeader) || message[4] != 0 || message[5] != 1)
            return 0;
        std::size_t end = kHeader;
        while (end < std::size_t(size) && message[end] != 0)
            end += message[end] + 1u;
        end += 5; // the root label, the type and the class
        if (end > std::size_t(size) || end + 16 > message.size())
            return 0;
        const bool asksIpv4 = message[end - 4] == 0 && message[end - 3] == 1;
        message[2] = 0x81; // an answer, recursion was wanted
        const bool exists = knows_ == Knows::EveryName;
        message[3] = exists ? 0x80 : 0x83; // recursion is available; no error, or no such name
        message[7] = exists && asksIpv4 ? 1 : 0;
        message[8] = message[9] = message[10] = message[11] = 0;
        if (!exists || !asksIpv4)
            return end;
        const unsigned char record[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
        std::copy(std::begin(record), std::end(record), message.begin() + std::ptrdiff_t(end));
        return end + sizeof record;
    }

    Knows knows_;
    int socket_ = -1;
    bool listening_ = false;
};
