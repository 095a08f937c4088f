#include "metersimulator.h"

#include "pseudoterminal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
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

// Why a wait ended.
enum class Wake {
    Deadline, // the time has come
    Writable, // the master takes bytes again
    Request,  // a complete "rx" is in the inbox
    Flushed,  // the client discarded what was pending: a port open or close
    HungUp,   // no client has the port open
    Command,  // unplug, plug in or stop
    Failed,   // the master is unusable
};

enum class Command { Unplug, PlugIn, Stop };

// Whether a reply in progress gives way to what ended a wait.
bool abandonedBy(Wake wake, const Reply &reply)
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

struct MeterSimulator::State
{
    explicit State(std::string link) : linkPath(std::move(link)) {}

    // Shared with the callers, under the mutex.
    const std::string linkPath;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Reply> replies;
    std::optional<Reply> defaultReply;
    SkyScenario scenario{Scenario::Steady, 1, !linkPath.empty()};
    int scenarioDelayMs = 0;
    int requests = 0;
    int answered = 0;
    std::vector<std::string> sentReadings;
    std::string ptyPath;
    std::deque<Command> commands;
    long commandsIssued = 0;
    long commandsDone = 0;
    bool running = false;

    // The worker's own, or the caller's while no worker runs.
    std::unique_ptr<PseudoTerminal> pty;
    std::string inbox;
    Deadline returnAt;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread worker;

    bool openWakePipe();
    void closeWakePipe();
    bool plugPty();
    void unplugPty();
    void issue(Command command);

    void run();
    bool runCommands();
    void idleWhileUnplugged();
    Wake waitUntil(const Deadline &deadline, bool forWriting = false, bool stopAtRequest = true);
    Wake readMaster();
    void napUntilWoken(std::chrono::milliseconds nap);
    Reply takeReply();
    void answer(const Reply &reply);
    bool writeAll(const std::string &bytes, const Reply &reply);
    bool pauseFor(std::chrono::milliseconds pause, const Reply &reply);
    void stream(const Reply &reply);
    void recordSent(const Reply &reply);
    void markAnswered();
};

bool MeterSimulator::State::openWakePipe()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    for (int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    wakeRead = fds[0];
    wakeWrite = fds[1];
    return true;
}

void MeterSimulator::State::closeWakePipe()
{
    for (int *fd : {&wakeRead, &wakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool MeterSimulator::State::plugPty()
{
    auto fresh = PseudoTerminal::create();
    if (!fresh || (!linkPath.empty() && !pointLinkAt(linkPath, fresh->slavePath())))
        return false;
    pty = std::move(fresh);
    inbox.clear();
    std::lock_guard lock(mutex);
    ptyPath = pty->slavePath();
    return true;
}

// In this order, so that a client that sees its port hang up already finds
// the simulator unplugged and the link gone.
void MeterSimulator::State::unplugPty()
{
    {
        std::lock_guard lock(mutex);
        ptyPath.clear();
    }
    if (!linkPath.empty())
        removeLink(linkPath);
    pty.reset();
    inbox.clear();
}

// Hands a command to the worker and waits until it has been carried out, so
// that on return the port is really gone or back.
void MeterSimulator::State::issue(Command command)
{
    std::unique_lock lock(mutex);
    if (!running)
        return;
    commands.push_back(command);
    const long ticket = ++commandsIssued;
    const char byte = 'c';
    [[maybe_unused]] const auto ignored = ::write(wakeWrite, &byte, 1); // a full pipe is awake already
    changed.wait(lock, [&] { return commandsDone >= ticket; });
}

void MeterSimulator::State::run()
{
    while (runCommands()) {
        if (!pty) {
            idleWhileUnplugged();
            continue;
        }
        switch (waitUntil(std::nullopt)) {
        case Wake::Request:
            answer(takeReply());
            markAnswered();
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
bool MeterSimulator::State::runCommands()
{
    for (;;) {
        std::unique_lock lock(mutex);
        if (commands.empty())
            return true;
        const Command command = commands.front();
        commands.pop_front();
        lock.unlock();

        if (command == Command::Unplug && pty)
            unplugPty();
        if (command == Command::PlugIn && !pty)
            plugPty();
        if (command != Command::Stop)
            returnAt.reset();

        lock.lock();
        ++commandsDone;
        changed.notify_all();
        if (command == Command::Stop)
            return false;
    }
}

void MeterSimulator::State::idleWhileUnplugged()
{
    pollfd wake{wakeRead, POLLIN, 0};
    if (::poll(&wake, 1, millisecondsUntil(returnAt)) > 0) {
        napUntilWoken(std::chrono::milliseconds(0));
        return;
    }
    if (returnAt && Clock::now() >= *returnAt) {
        returnAt.reset();
        plugPty();
    }
}

void MeterSimulator::State::napUntilWoken(std::chrono::milliseconds nap)
{
    pollfd wake{wakeRead, POLLIN, 0};
    if (::poll(&wake, 1, static_cast<int>(nap.count())) > 0) {
        char drain[64];
        while (::read(wakeRead, drain, sizeof drain) > 0) {
        }
    }
}

Wake MeterSimulator::State::waitUntil(const Deadline &deadline, bool forWriting, bool stopAtRequest)
{
    for (;;) {
        if (stopAtRequest && inbox.find(kRequest) != std::string::npos)
            return Wake::Request;
        {
            std::lock_guard lock(mutex);
            if (!commands.empty())
                return Wake::Command;
        }
        pollfd fds[2] = {
            {wakeRead, POLLIN, 0},
            {pty->master(), static_cast<short>(POLLIN | POLLPRI | (forWriting ? POLLOUT : 0)), 0}};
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
Wake MeterSimulator::State::readMaster()
{
    char packet[4096];
    const ssize_t count = ::read(pty->master(), packet, sizeof packet);
    if (count < 0)
        return errno == EAGAIN || errno == EINTR ? Wake::Deadline : Wake::HungUp;
    if (count == 0)
        return Wake::HungUp;
    if (packet[0] != TIOCPKT_DATA) {
        if (packet[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) {
            inbox.clear(); // what came before the flush belongs to an earlier session
            return Wake::Flushed;
        }
        return Wake::Deadline;
    }
    inbox.append(packet + 1, static_cast<std::size_t>(count - 1));
    // A stray byte without a request must not grow the inbox for ever.
    if (inbox.size() > 2 * sizeof packet)
        inbox.erase(0, inbox.size() - 1);
    return Wake::Deadline;
}

Reply MeterSimulator::State::takeReply()
{
    std::lock_guard lock(mutex);
    ++requests;
    changed.notify_all();
    if (!replies.empty()) {
        Reply reply = replies.front();
        replies.pop_front();
        return reply;
    }
    if (defaultReply)
        return *defaultReply;
    Reply reply = scenario.nextReply();
    return scenarioDelayMs > 0 ? reply.delayed(reply.delayMs() + scenarioDelayMs) : reply;
}

void MeterSimulator::State::answer(const Reply &reply)
{
    inbox.erase(0, inbox.find(kRequest) + kRequest.size());
    if (!pauseFor(std::chrono::milliseconds(reply.delayMs()), reply))
        return;

    const std::string &bytes = reply.bytes();
    std::size_t sent = 0;
    bool recorded = false;
    const auto recordOnceWhole = [&] {
        if (reply.isGood() && !recorded && sent >= reply.goodLength()) {
            recordSent(reply);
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
            returnAt = Clock::now() + std::chrono::milliseconds(reply.vanishDownMs());
    }
}

// False when the reply is to be abandoned.
bool MeterSimulator::State::pauseFor(std::chrono::milliseconds pause, const Reply &reply)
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
bool MeterSimulator::State::writeAll(const std::string &bytes, const Reply &reply)
{
    if (abandonedBy(waitUntil(Clock::now(), false, !reply.outlivesClose()), reply))
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(pty->master(), bytes.data() + done, bytes.size() - done);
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

void MeterSimulator::State::stream(const Reply &reply)
{
    const std::string chunk = std::string("0123456789ABCDEF").substr(0, kStreamChunkBytes);
    const auto end = Clock::now() + kStreamLimit;
    while (Clock::now() < end) {
        if (!writeAll(chunk, reply) || !pauseFor(kStreamInterval, reply))
            return;
    }
}

void MeterSimulator::State::markAnswered()
{
    std::lock_guard lock(mutex);
    ++answered;
    changed.notify_all();
}

void MeterSimulator::State::recordSent(const Reply &reply)
{
    std::lock_guard lock(mutex);
    sentReadings.push_back(reply.reading());
}

MeterSimulator::MeterSimulator(std::string linkPath) : state_(std::make_unique<State>(std::move(linkPath))) {}

MeterSimulator::~MeterSimulator()
{
    stop();
}

bool MeterSimulator::start()
{
    State &s = *state_;
    if (isRunning())
        return true;
    if (!s.openWakePipe())
        return false;
    if (!s.plugPty()) {
        s.closeWakePipe();
        return false;
    }
    {
        std::lock_guard lock(s.mutex);
        s.running = true;
    }
    s.worker = std::thread([&s] { s.run(); });
    answerPromptly(s.worker);
    return true;
}

void MeterSimulator::stop()
{
    State &s = *state_;
    if (!isRunning())
        return;
    s.issue(Command::Stop);
    s.worker.join();
    {
        std::lock_guard lock(s.mutex);
        s.running = false;
        s.commands.clear();
    }
    s.unplugPty();
    s.returnAt.reset();
    s.closeWakePipe();
}

bool MeterSimulator::isRunning() const
{
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

std::string MeterSimulator::portPath() const
{
    if (!state_->linkPath.empty())
        return state_->linkPath;
    return ptyPath();
}

std::string MeterSimulator::ptyPath() const
{
    std::lock_guard lock(state_->mutex);
    return state_->ptyPath;
}

void MeterSimulator::queue(const Reply &reply)
{
    std::lock_guard lock(state_->mutex);
    state_->replies.push_back(reply);
}

void MeterSimulator::clearQueue()
{
    std::lock_guard lock(state_->mutex);
    state_->replies.clear();
}

std::size_t MeterSimulator::queuedCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->replies.size();
}

void MeterSimulator::setDefault(const Reply &reply)
{
    std::lock_guard lock(state_->mutex);
    state_->defaultReply = reply;
}

void MeterSimulator::setScenario(Scenario scenario, std::uint64_t seed, int replyDelayMs)
{
    std::lock_guard lock(state_->mutex);
    state_->defaultReply.reset();
    state_->scenario = SkyScenario(scenario, seed, !state_->linkPath.empty());
    state_->scenarioDelayMs = replyDelayMs;
}

int MeterSimulator::requestCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

int MeterSimulator::answeredCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->answered;
}

bool MeterSimulator::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return state_->requests >= count; });
}

std::vector<std::string> MeterSimulator::sentReadings() const
{
    std::lock_guard lock(state_->mutex);
    return state_->sentReadings;
}

void MeterSimulator::unplug()
{
    state_->issue(Command::Unplug);
}

void MeterSimulator::plugIn()
{
    state_->issue(Command::PlugIn);
}

bool MeterSimulator::isPluggedIn() const
{
    return !ptyPath().empty();
}
