/*
 * Looks up host names on a detached worker thread and keeps the answers for a while, so that a
 * caller waits no longer than it allows. addressesOf queues a name that is new or whose answer has
 * aged, starts the worker if none runs, and waits only when there is no earlier answer. The worker
 * writes its result into the name's entry and wakes the waiting callers. Both sides work on one
 * shared state under its mutex, which is released during the look-up itself.
 */
#include "hostresolver.h"

#include "clocks.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Names typed one letter at a time each get an entry; the oldest go.
constexpr std::size_t kMostNamesKept = 16;

struct Key
{
    std::string host;
    std::uint16_t port = 0;
    bool operator<(const Key &other) const
    {
        return host != other.host ? host < other.host : port < other.port;
    }
};

// An entry can be answered and queued at once: the old answer is then still given out while the
// worker fetches a new one.
struct Entry
{
    HostResolver::Answer answer;
    SteadyTime answeredAt{};
    SteadyTime lastWanted{};
    bool answered = false;
    bool queued = false;
};

HostResolver::State stateOf(tcpcalls::LookUpOutcome outcome)
{
    switch (outcome) {
    case tcpcalls::LookUpOutcome::Found:
        return HostResolver::State::Found;
    case tcpcalls::LookUpOutcome::NoNameServer:
        return HostResolver::State::NoNameServer;
    case tcpcalls::LookUpOutcome::Unknown:
        break;
    }
    return HostResolver::State::Unknown;
}

} // namespace

struct HostResolver::Shared
{
    std::mutex mutex;
    // Serves the worker waiting for names and callers waiting for answers alike, hence notify_all:
    // waking a single thread could pick one whose condition has not changed.
    std::condition_variable changed;
    std::map<Key, Entry> entries;
    std::deque<Key> wanted;
    bool workerRunning = false;
    bool stopping = false;

    // The worker: one look-up at a time, until the resolver goes.
    static void work(const std::shared_ptr<Shared> &shared)
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        for (;;) {
            shared->changed.wait(lock, [&] { return shared->stopping || !shared->wanted.empty(); });
            if (shared->stopping)
                break;
            // Copied, because the queue's element is removed and the lock given up before the key
            // is used.
            const Key key = shared->wanted.front();
            shared->wanted.pop_front();
            lock.unlock();
            tcpcalls::LookUpResult result = tcpcalls::lookUp(key.host, key.port);
            lock.lock();
            const auto entry = shared->entries.find(key);
            if (entry == shared->entries.end())
                continue; // forgotten meanwhile
            entry->second.queued = false;
            entry->second.answered = true;
            entry->second.answeredAt = steadyNow();
            entry->second.answer.addresses = std::move(result.addresses);
            entry->second.answer.state = stateOf(result.outcome);
            shared->changed.notify_all();
        }
        shared->workerRunning = false;
    }

    void forgetOldest()
    {
        while (entries.size() > kMostNamesKept) {
            auto oldest = entries.begin();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (!it->second.queued && it->second.lastWanted < oldest->second.lastWanted)
                    oldest = it;
            }
            // The worker has yet to write into a queued entry, so it is kept, even if the map then
            // stays above the limit.
            if (oldest->second.queued)
                return;
            entries.erase(oldest);
        }
    }
};

HostResolver::HostResolver() : shared_(std::make_shared<Shared>()) {}

// Does not wait for the worker: a look-up under way runs to its end, names still queued are
// dropped, and the worker's own share keeps the state alive until it leaves.
HostResolver::~HostResolver()
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
}

HostResolver::Answer HostResolver::addressesOf(const HostAndPort &address, int waitMs)
{
    const Key key{address.host, address.port};
    const SteadyTime now = steadyNow();
    std::unique_lock<std::mutex> lock(shared_->mutex);
    Entry &entry = shared_->entries[key];
    entry.lastWanted = now;
    const int keepMs = entry.answer.state == State::Found ? kKeepFoundMs : kKeepUnknownMs;
    const bool due = !entry.answered || now - entry.answeredAt >= std::chrono::milliseconds(keepMs);
    // The flag keeps a name from being queued twice when several callers ask before the worker has
    // answered.
    if (due && !entry.queued) {
        entry.queued = true;
        shared_->wanted.push_back(key);
        if (!shared_->workerRunning) {
            shared_->workerRunning = true;
            // Detached with its own share of the state: a look-up cannot be
            // cancelled, and the owner must not wait for one to go away.
            std::thread(&Shared::work, shared_).detach();
        }
        shared_->changed.notify_all();
    }
    // Read before forgetOldest, which may erase entries and leave the reference dangling; from
    // here on the entry is searched for again by its key.
    const bool answeredBefore = entry.answered;
    shared_->forgetOldest();
    // An answer from before stands while a fresh one is sought.
    if (!answeredBefore)
        shared_->changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
            const auto it = shared_->entries.find(key);
            return it == shared_->entries.end() || it->second.answered;
        });
    const auto it = shared_->entries.find(key);
    // A wait that ran out gives an empty answer, but the look-up goes on and a later call can find
    // its result.
    if (it == shared_->entries.end() || !it->second.answered)
        return {};
    return it->second.answer;
}
