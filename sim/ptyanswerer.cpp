#include "ptyanswerer.h"

#include "replyscript.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

const std::string kRequest = "rx";

// Once a client has closed the port the master reports a hang-up until the
// next open, so poll() would return at once; the idle loop naps instead.
constexpr auto kHungUpNap = std::chrono::milliseconds(5);
// The endless stream: 1600 bytes a second, slow enough that a client's
// time bound trips before its length bound.
constexpr std::size_t kStreamChunkBytes = 16;
constexpr auto kStreamInterval = std::chrono::milliseconds(10);
constexpr auto kStreamLimit = std::chrono::seconds(60);

} // namespace

// Why a wait ended.
enum class PtyAnswerer::Wake {
    Deadline, // the time has come
    Writable, // the master takes bytes again
    Request,  // a complete "rx" is in the inbox
    Flushed,  // the client discarded what was pending: a port open or close
    HungUp,   // no client has the port open
    Command,  // unplug, plug in or stop
    Failed,   // the master is unusable
};

enum class PtyAnswerer::Command { Unplug, PlugIn, Stop };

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

namespace {

// A meter answers within a few milliseconds however busy the computer is,
// and the client allows only 100 ms of silence: on a loaded machine an
// ordinary thread can miss that. The lowest real-time priority keeps it
// prompt; the thread never busy-waits, so it takes no time from others.
// Without the privilege it keeps the normal policy.
void answerPromptly(std::thread &worker)
{
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_RR);
    pthread_setschedparam(worker.native_handle(), SCHED_RR, &priority);
}

int millisecondsUntil(const Deadline &deadline)
{
    if (!deadline)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

bool PtyAnswerer::openWakePipe()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    for (int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    return true;
}

void PtyAnswerer::closeWakePipe()
{
    for (int *fd : {&wakeRead_, &wakeWrite_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool PtyAnswerer::plugPty()
{
    auto fresh = PseudoTerminal::create();
    if (!fresh || (!linkPath_.empty() && !pointLinkAt(linkPath_, fresh->slavePath())))
        return false;
    pty_ = std::move(fresh);
    inbox_.clear();
    std::lock_guard lock(mutex_);
    ptyPath_ = pty_->slavePath();
    return true;
}

// In this order, so that a client that sees its port hang up already finds
// the simulator unplugged and the link gone.
void PtyAnswerer::unplugPty()
{
    {
        std::lock_guard lock(mutex_);
        ptyPath_.clear();
    }
    if (!linkPath_.empty())
        removeLink(linkPath_);
    pty_.reset();
    inbox_.clear();
}

// Hands a command to the worker and waits until it has been carried out, so
// that on return the port is really gone or back.
void PtyAnswerer::issue(Command command)
{
    std::unique_lock lock(mutex_);
    if (!running_)
        return;
    commands_.push_back(command);
    const long ticket = ++commandsIssued_;
    const char byte = 'c';
    [[maybe_unused]] const auto ignored = ::write(wakeWrite_, &byte, 1); // a full pipe is awake already
    commandDone_.wait(lock, [&] { return commandsDone_ >= ticket; });
}

void PtyAnswerer::run()
{
    while (runCommands()) {
        if (!pty_) {
            idleWhileUnplugged();
            continue;
        }
        switch (waitUntil(std::nullopt)) {
        case Wake::Request:
            answer(script_.takeReply());
            script_.markAnswered();
            break;
        case Wake::HungUp:
            napUntilWoken(kHungUpNap);
            break;
        case Wake::Failed:
            unplugPty(); // a master that fails is as good as unplugged
            break;
        default:
            break;
        }
    }
}

// Carries out pending commands; false once told to stop.
bool PtyAnswerer::runCommands()
{
    for (;;) {
        std::unique_lock lock(mutex_);
        if (commands_.empty())
            return true;
        const Command command = commands_.front();
        commands_.pop_front();
        lock.unlock();

        if (command == Command::Unplug && pty_)
            unplugPty();
        if (command == Command::PlugIn && !pty_)
            plugPty();
        if (command != Command::Stop)
            returnAt_.reset();

        lock.lock();
        ++commandsDone_;
        commandDone_.notify_all();
        if (command == Command::Stop)
            return false;
    }
}

void PtyAnswerer::idleWhileUnplugged()
{
    pollfd wake{wakeRead_, POLLIN, 0};
    if (::poll(&wake, 1, millisecondsUntil(returnAt_)) > 0) {
        napUntilWoken(std::chrono::milliseconds(0));
        return;
    }
    if (returnAt_ && Clock::now() >= *returnAt_) {
        returnAt_.reset();
        plugPty();
    }
}

void PtyAnswerer::napUntilWoken(std::chrono::milliseconds nap)
{
    pollfd wake{wakeRead_, POLLIN, 0};
    if (::poll(&wake, 1, static_cast<int>(nap.count())) > 0) {
        char drain[64];
        while (::read(wakeRead_, drain, sizeof drain) > 0) {
        }
    }
}

PtyAnswerer::Wake PtyAnswerer::waitUntil(const Deadline &deadline, bool forWriting, bool stopAtRequest)
{
    for (;;) {
        if (stopAtRequest && inbox_.find(kRequest) != std::string::npos)
            return Wake::Request;
        {
            std::lock_guard lock(mutex_);
            if (!commands_.empty())
                return Wake::Command;
        }
        pollfd fds[2] = {
            {wakeRead_, POLLIN, 0},
            {pty_->master(), static_cast<short>(POLLIN | POLLPRI | (forWriting ? POLLOUT : 0)), 0}};
        const int ready = ::poll(fds, 2, millisecondsUntil(deadline));
        if (ready < 0 && errno != EINTR)
            return Wake::Failed;
        if (fds[0].revents != 0) {
            napUntilWoken(std::chrono::milliseconds(0));
            return Wake::Command;
        }
        const short master = fds[1].revents;
        if (master & (POLLIN | POLLPRI)) {
            const Wake wake = readMaster();
            if (wake != Wake::Deadline)
                return wake;
            continue;
        }
        if (master & POLLHUP)
            return Wake::HungUp;
        if (master & (POLLERR | POLLNVAL))
            return Wake::Failed;
        if (master & POLLOUT)
            return Wake::Writable;
        if (deadline && Clock::now() >= *deadline)
            return Wake::Deadline;
    }
}

// One read in packet mode: either a status byte (a flush by the client) or
// the bytes it wrote. Deadline means "nothing of note, go on waiting".
PtyAnswerer::Wake PtyAnswerer::readMaster()
{
    char packet[4096];
    const ssize_t count = ::read(pty_->master(), packet, sizeof packet);
    if (count < 0)
        return errno == EAGAIN || errno == EINTR ? Wake::Deadline : Wake::HungUp;
    if (count == 0)
        return Wake::HungUp;
    if (packet[0] != TIOCPKT_DATA) {
        if (packet[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) {
            inbox_.clear(); // what came before the flush belongs to an earlier session
            return Wake::Flushed;
        }
        return Wake::Deadline;
    }
    inbox_.append(packet + 1, static_cast<std::size_t>(count - 1));
    // A stray byte without a request must not grow the inbox for ever.
    if (inbox_.size() > 2 * sizeof packet)
        inbox_.erase(0, inbox_.size() - 1);
    return Wake::Deadline;
}

void PtyAnswerer::answer(const Reply &reply)
{
    inbox_.erase(0, inbox_.find(kRequest) + kRequest.size());
    if (!pauseFor(std::chrono::milliseconds(reply.delayMs()), reply))
        return;

    const std::string &bytes = reply.bytes();
    std::size_t sent = 0;
    bool recorded = false;
    const auto recordOnceWhole = [&] {
        if (reply.isGood() && !recorded && sent >= reply.goodLength()) {
            script_.recordSent(reply);
            recorded = true;
        }
    };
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

PtyAnswerer::PtyAnswerer(std::string linkPath, ReplyScript &script)
    : linkPath_(std::move(linkPath)), script_(script)
{}

PtyAnswerer::~PtyAnswerer()
{
    stop();
}

bool PtyAnswerer::start()
{
    if (isRunning())
        return true;
    if (!openWakePipe())
        return false;
    if (!plugPty()) {
        closeWakePipe();
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    worker_ = std::thread([this] { run(); });
    answerPromptly(worker_);
    return true;
}

void PtyAnswerer::stop()
{
    if (!isRunning())
        return;
    issue(Command::Stop);
    worker_.join();
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        commands_.clear();
    }
    unplugPty();
    returnAt_.reset();
    closeWakePipe();
}

bool PtyAnswerer::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

std::string PtyAnswerer::ptyPath() const
{
    std::lock_guard lock(mutex_);
    return ptyPath_;
}

void PtyAnswerer::unplug()
{
    issue(Command::Unplug);
}

void PtyAnswerer::plugIn()
{
    issue(Command::PlugIn);
}
