#pragma once

#include <functional>
#include <thread>

// A thread of the server running `body`: at a lower priority than the
// reading cycle, so that on a two-core station a burst of clients takes what
// the cycle leaves, and so that a write to a client that went away fails
// instead of ending the process.
std::thread startServerThread(std::function<void()> body);
