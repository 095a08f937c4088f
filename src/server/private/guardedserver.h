#pragma once

// The only part of the server that reaches below cpp-httplib's public API;
// guardedserver.cpp lists exactly what it relies on.

#include "clientshares.h"
#include "idleconnections.h"
#include "socketcalls.h"
#include "workerpool.h"

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <string_view>
#include <thread>

// This class overrides a private virtual of cpp-httplib and leans on more of
// its internals (guardedserver.cpp lists them), all as of 0.11.x: another
// release stops the build here instead of misbehaving at run time. Port
// guardedserver.cpp, then configure with -DNOXEL_UNTESTED_HTTPLIB=ON.
#ifndef NOXEL_UNTESTED_HTTPLIB
static_assert(std::string_view(CPPHTTPLIB_VERSION).substr(0, 5) == "0.11.",
              "src/server/guardedserver.cpp relies on internals of cpp-httplib 0.11.x; this is another "
              "release: port that file, then configure with -DNOXEL_UNTESTED_HTTPLIB=ON");
#endif

// The library's server with each connection read through a guard: every
// request must arrive within a deadline and a byte budget (408, 431, 413
// otherwise, 400 at once for a length that is no length), kept-alive
// connections wait for their next request without holding a worker (a new
// one waits for its first on its worker, as before), and
// connections beyond the worker pool's cap, or beyond their client
// address's share of the workers, are told 503 at once.
class GuardedServer : public httplib::Server
{
public:
    GuardedServer();

    // Accepts on the bound socket until stopServing(); call it on the thread
    // that is to accept.
    bool serveUntilStopped();
    // Ends the accepting, also before the accepting thread has begun it.
    void stopServing();

private:
    enum class Outcome { Close, Drain, Park };

    bool process_and_close_socket(socket_t socket) override;
    // Serves the connection's requests while they come; gives how it ends,
    // and for a parked one the requests it has left.
    Outcome serve(sockets::Handle socket, std::size_t &requestsLeft);
    void serveAndEnd(sockets::Handle socket, std::size_t requestsLeft);
    void resume(sockets::Handle socket, std::size_t requestsLeft);
    bool firstRequestComes(sockets::Handle socket) const;

    WorkerPool pool_;
    ClientShares shares_;
    IdleConnections idle_;
    std::thread::id acceptingThread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> acceptingEnded_{false};
};

// Adds the fields of a form body (application/x-www-form-urlencoded), which
// the library leaves unparsed, to `parameters`.
void addFormFields(const std::string &body, httplib::Params &parameters);
