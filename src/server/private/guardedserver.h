#pragma once

// The only part of the server that reaches below cpp-httplib's public API;
// guardedserver.cpp lists exactly what it relies on.

#include "socketcalls.h"

#include <httplib.h>

#include <atomic>
#include <thread>

// The library's server with each connection read through a guard: every
// request must arrive within a deadline and a byte budget (408, 431, 413
// otherwise), kept-alive connections wait a little for the next request,
// and connections beyond the worker pool's cap are told 503 at once.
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
    bool process_and_close_socket(socket_t socket) override;
    // Gives false when the last request was refused for its size or time.
    bool serve(sockets::Handle socket);
    bool nextRequestComes(bool buffered, sockets::Handle socket) const;

    std::thread::id acceptingThread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> acceptingEnded_{false};
};

// Adds the fields of a form body (application/x-www-form-urlencoded), which
// the library leaves unparsed, to `parameters`.
void addFormFields(const std::string &body, httplib::Params &parameters);
