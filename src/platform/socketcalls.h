#pragma once

// The few calls the server makes on its TCP sockets itself, beside its HTTP
// library: BSD sockets on POSIX (socketcalls_posix.cpp), Winsock on Windows
// (socketcalls_windows.cpp). None raises SIGPIPE, and none throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sockets {

// The system's handle of a socket, the same type as the HTTP library's.
#ifdef _WIN32
using Handle = std::uintptr_t; // SOCKET
inline constexpr Handle kNoSocket = ~Handle{0};
#else
using Handle = int;
inline constexpr Handle kNoSocket = -1;
#endif

// Holds the system's sockets ready for as long as it lives: Winsock is
// started before the first call and cleaned up after the last; POSIX needs
// nothing.
class SocketLayer
{
public:
    SocketLayer();
    ~SocketLayer();
    SocketLayer(const SocketLayer &) = delete;
    SocketLayer &operator=(const SocketLayer &) = delete;
};

enum class Readiness { Readable, Writable };

// Whether the socket is ready within `timeoutMs` (0: only look).
bool waitUntil(Handle socket, Readiness readiness, int timeoutMs);

// Receives up to `size` bytes, waiting for at least one: the count, 0 once
// the peer has closed, below 0 on an error.
std::ptrdiff_t receiveSome(Handle socket, char *buffer, std::size_t size);

// Sends up to `size` bytes, waiting for room: the count, below 0 on an
// error (a peer that went away is one).
std::ptrdiff_t sendSome(Handle socket, const char *data, std::size_t size);

// Sends what fits at once and never waits: for a last word on a
// connection that is closed right after.
void sendWithoutWaiting(Handle socket, const char *data, std::size_t size);

// Tells the peer nothing more comes, while its bytes can still be read.
void stopSending(Handle socket);

// Ends the connection both ways and releases the handle.
void closeConnection(Handle socket);

// A UDP socket of IPv6 or IPv4, not inherited by child processes; kNoSocket
// when the system refuses one.
Handle openDatagramSocket(bool ipv6);
// Releases the handle of a socket that is not connected.
void release(Handle socket);

// Of `sockets`, those readable (or closed by the peer, or failed) within
// `timeoutMs`: `ready[i]` for `sockets[i]`. False when none is.
bool waitForReadable(const std::vector<Handle> &sockets, std::vector<bool> &ready, int timeoutMs);

// The address at either end of a connected socket, as numbers; empty and
// 0 when the system cannot say.
struct Endpoint
{
    std::string ip;
    int port = 0;
};
Endpoint peerOf(Handle socket);
Endpoint localOf(Handle socket);

// On a socket before it is bound to listen: it may take a port whose last
// connections are still closing, but never one another socket listens on
// (no second server shares the port and takes turns with the first).
void listenAlone(Handle socket);

// On a listening socket: small replies on the connections it accepts go
// out at once instead of waiting for the client's delayed ACK.
void sendSmallRepliesAtOnce(Handle socket);

// Holds at most about `bytes` of what is sent on the socket in the
// system's buffer.
void limitSendBuffer(Handle socket, int bytes);

// Lets `backlog` connections wait on a listening socket to be accepted.
void widenBacklog(Handle socket, int backlog);

// The system's record of the last socket error of this thread, cleared
// before a call and read after it: its text, "" when there was none.
void clearLastError();
std::string lastErrorText();

// For the calling thread, from now on: a write to a peer that went away
// fails instead of ending the process (a signal only POSIX has).
void surviveVanishedPeers();

} // namespace sockets
