/*
 * Prepares each new thread from inside, before `body` runs, since the priority is the calling
 * thread's.
 */
#include "serverthread.h"

#include "socketcalls.h"
#include "threadpriority.h"

std::thread startServerThread(std::function<void()> body)
{
    return std::thread([body = std::move(body)] {
        lowerCallingThreadPriority();
        sockets::surviveVanishedPeers();
        body();
    });
}
