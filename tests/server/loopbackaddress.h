#pragma once

// 127.0.0.1:port as the socket calls take it, and a stream socket
// connected to it, with BSD sockets and with Winsock alike: the few calls
// the platform layer's sockets:: functions leave to the caller. Winsock
// must be started (sockets::SocketLayer) while they are used.

#include "socketcalls.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>

inline sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) connected to 127.0.0.1:port,
// not inherited by the programs the test starts; kNoSocket when refused.
// From 127.0.0.`fromHost` when given, as another host of the LAN would
// come (the whole of 127/8 is the machine's own loopback).
inline sockets::Handle connectToLoopback(int port, int type = SOCK_STREAM, std::uint8_t fromHost = 0)
{
#ifdef _WIN32
    const sockets::Handle socket = WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
#else
    const sockets::Handle socket = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
#endif
    if (socket == sockets::kNoSocket)
        return socket;
    if (fromHost != 0) {
        sockaddr_in source = loopbackAddress(0);
        source.sin_addr.s_addr = htonl((127u << 24) | fromHost);
        if (::bind(socket, reinterpret_cast<const sockaddr *>(&source), sizeof source) != 0) {
            sockets::release(socket);
            return sockets::kNoSocket;
        }
    }
    const sockaddr_in address = loopbackAddress(port);
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        sockets::release(socket);
        return sockets::kNoSocket;
    }
    return socket;
}

// The close of `socket` sends a reset instead of an orderly goodbye.
inline void sendResetOnClose(sockets::Handle socket)
{
    const linger now{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&now), sizeof now);
}
