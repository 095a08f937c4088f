// How one reply goes out on the pty: its first byte after its delay, its
// bytes with their pauses, an endless tail; and when a reply in progress
// gives way to what the client does meanwhile.
#include "ptyanswerer.h"

#include "clocks.h"
#include "reply.h"
#include "replyscript.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace {

// The endless stream: 1600 bytes a second, slow enough that a client's
// time bound trips before its length bound.
constexpr std::size_t kStreamChunkBytes = 16;
constexpr auto kStreamInterval = std::chrono::milliseconds(10);
constexpr auto kStreamLimit = std::chrono::seconds(60);

} // namespace

bool PtyAnswerer::abandonedBy(Wake wake, const Reply &reply)
{
    switch (wake) {
    case Wake::Deadline:
    case Wake::Writable:
        return false;
    case Wake::Request:
    case Wake::Flushed:
    case Wake::HungUp:
        return !reply.outlivesClose();
    case Wake::Command:
    case Wake::Failed:
        break;
    }
    return true;
}

void PtyAnswerer::answer(const Reply &reply)
{
    if (!pauseFor(std::chrono::milliseconds(reply.delayMs()), reply))
        return;

    const std::string &bytes = reply.bytes();
    std::size_t sent = 0;
    bool recorded = false;
    const auto recordOnceWhole = [&] { script_.recordOnceWhole(reply, sent, recorded); };
    for (const Reply::Pause &pause : reply.pauses()) {
        if (!writeAll(bytes.substr(sent, pause.offset - sent), reply))
            return;
        sent = pause.offset;
        recordOnceWhole();
        if (!pauseFor(std::chrono::milliseconds(pause.ms), reply))
            return;
    }
    if (!writeAll(bytes.substr(sent), reply))
        return;
    sent = bytes.size();
    recordOnceWhole();

    if (reply.tail() == Reply::Tail::Endless)
        stream(reply);
    if (reply.tail() == Reply::Tail::Vanish) {
        unplugPty();
        if (reply.vanishDownMs() >= 0)
            returnAt_ = Clock::now() + std::chrono::milliseconds(reply.vanishDownMs());
    }
}

// False when the reply is to be abandoned.
bool PtyAnswerer::pauseFor(std::chrono::milliseconds pause, const Reply &reply)
{
    if (pause.count() <= 0)
        return true;
    const auto deadline = Clock::now() + pause;
    while (Clock::now() < deadline) {
        const Wake wake = waitUntil(deadline, false, !reply.outlivesClose());
        if (wake == Wake::Deadline)
            return true;
        if (abandonedBy(wake, reply))
            return false;
        if (wake == Wake::HungUp)
            napUntilWoken(
                std::chrono::milliseconds(std::min<int>(kHungUpNap.count(), millisecondsUntil(deadline))));
    }
    return true;
}

// Writes everything unless the client flushes, closes or asks again first;
// false when the reply is to be abandoned.
bool PtyAnswerer::writeAll(const std::string &bytes, const Reply &reply)
{
    if (abandonedBy(waitUntil(Clock::now(), false, !reply.outlivesClose()), reply))
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(pty_->master(), bytes.data() + done, bytes.size() - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            // Full: wait for the client to read; one that has gone never will.
            const Wake wake = waitUntil(std::nullopt, true, !reply.outlivesClose());
            if (wake == Wake::HungUp || abandonedBy(wake, reply))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

void PtyAnswerer::stream(const Reply &reply)
{
    const std::string chunk = std::string("0123456789ABCDEF").substr(0, kStreamChunkBytes);
    const auto end = Clock::now() + kStreamLimit;
    while (Clock::now() < end) {
        if (!writeAll(chunk, reply) || !pauseFor(kStreamInterval, reply))
            return;
    }
}
