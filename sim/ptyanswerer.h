#pragma once

#include "pseudoterminal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class Reply;
class ReplyScript;

// Answers every request "rx" on a pseudo-terminal (the two bytes may arrive
// split) with the reply the script hands out, on a thread of its own: waits
// on the pty, writes the reply with its pauses, streams an endless tail, and
// plugs the pty out and in. start() and stop() from one thread at a time;
// the other members from any thread.
class PtyAnswerer
{
public:
    // `linkPath`: a symlink kept pointing at the current pty; empty for none.
    PtyAnswerer(std::string linkPath, ReplyScript &script);
    ~PtyAnswerer(); // stop()
    PtyAnswerer(const PtyAnswerer &) = delete;
    PtyAnswerer &operator=(const PtyAnswerer &) = delete;

    bool start();
    void stop();
    bool isRunning() const;
    const std::string &linkPath() const { return linkPath_; }
    std::string ptyPath() const;
    // Both return once the worker has carried them out.
    void unplug();
    void plugIn();

private:
    using Clock = std::chrono::steady_clock;
    using Deadline = std::optional<Clock::time_point>;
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

    // Once a client has closed the port the master reports a hang-up until
    // the next open, so poll() would return at once; the idle loop naps
    // instead.
    static constexpr std::chrono::milliseconds kHungUpNap{5};

    // What poll() takes to wait until `deadline`: -1 for none, rounded up.
    static int pollTimeout(const Deadline &deadline);

    // Whether a reply in progress gives way to what ended a wait.
    static bool abandonedBy(Wake wake, const Reply &reply);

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
    // How one reply goes out (ptyreplies.cpp).
    void answer(const Reply &reply);
    bool writeAll(const std::string &bytes, const Reply &reply);
    bool pauseFor(std::chrono::milliseconds pause, const Reply &reply);
    void stream(const Reply &reply);

    const std::string linkPath_;
    ReplyScript &script_;

    // Shared with the callers, under the mutex.
    mutable std::mutex mutex_;
    std::condition_variable commandDone_;
    std::string ptyPath_;
    std::deque<Command> commands_;
    long commandsIssued_ = 0;
    long commandsDone_ = 0;
    bool running_ = false;

    // The worker's own, or the caller's while no worker runs.
    std::unique_ptr<PseudoTerminal> pty_;
    std::string inbox_;
    Deadline returnAt_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread worker_;
};
