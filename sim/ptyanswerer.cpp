#include "ptyanswerer.h"

#include "clocks.h"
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

} // namespace

int PtyAnswerer::pollTimeout(const Deadline &deadline)
{
    return deadline ? millisecondsUntil(*deadline) : -1;
}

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
        case Wake::Request: {
            const FoundRequest request = *firstRequest(inbox_);
            inbox_.erase(0, request.end);
            answer(script_.takeReply(request.kind));
            if (request.kind == MeterRequest::Reading)
                script_.markAnswered();
            break;
        }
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
    if (::poll(&wake, 1, pollTimeout(returnAt_)) > 0) {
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
        if (stopAtRequest && firstRequest(inbox_))
            return Wake::Request;
        {
            std::lock_guard lock(mutex_);
            if (!commands_.empty())
                return Wake::Command;
        }
        pollfd fds[2] = {
            {wakeRead_, POLLIN, 0},
            {pty_->master(), static_cast<short>(POLLIN | POLLPRI | (forWriting ? POLLOUT : 0)), 0}};
        const int ready = ::poll(fds, 2, pollTimeout(deadline));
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
