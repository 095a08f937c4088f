#include "serverthread.h"

#include <csignal>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr int kServerNice = 10;
}

std::thread startServerThread(std::function<void()> body)
{
    return std::thread([body = std::move(body)] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kServerNice);
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        body();
    });
}
