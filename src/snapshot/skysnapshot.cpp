/*
 * Holds the run's points and the newest snapshot, each under a mutex of its own, for threads that
 * write and read at once. A point's index counts over the whole run: `dropped_` is the index of
 * the oldest one kept, so indices stay valid when old points go. Publishing swaps in a new
 * snapshot and wakes the waiters, while readers keep the one they hold.
 */
#include "skysnapshot.h"

#include <algorithm>
#include <chrono>

void RunSeries::append(SeriesPoint point, std::int64_t steadyMs)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!points_.empty()) {
        // A clock set back (by hand or a time service) must not fold the
        // page's chart: the time goes on from the newest point by what the
        // monotonic clock saw pass. A clock set forward leaves a gap.
        const std::int64_t passed = std::max<std::int64_t>(steadyMs - newestSteadyMs_, 0);
        // With the newest point at 10000 and 2000 ms passed, a clock set back to 7000 gives 12000.
        point.unixMs = std::max(point.unixMs, points_.back().unixMs + passed);
    }
    newestSteadyMs_ = steadyMs;
    points_.push_back(point);
    if (points_.size() > kCapacity) {
        points_.pop_front();
        ++dropped_;
    }
}

std::vector<SeriesPoint> RunSeries::copyFrom(std::uint64_t from, std::uint64_t &end, std::size_t limit) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    end = dropped_ + points_.size();
    // With 5 dropped and 10 kept, `end` is 15; `from` 2 and `limit` 4 begin at 5, give points 5 to
    // 8 and set `end` to 9.
    const std::uint64_t first = std::max(from, dropped_);
    if (first >= end)
        return {};
    end = first + std::min<std::uint64_t>(end - first, limit);
    const auto begin = points_.begin() + static_cast<std::ptrdiff_t>(first - dropped_);
    return {begin, begin + static_cast<std::ptrdiff_t>(end - first)};
}

std::uint64_t RunSeries::end() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return dropped_ + points_.size();
}

// Starts with an empty snapshot of sequence 0, so latest() is never null and the first one
// published gets 1.
SnapshotBoard::SnapshotBoard() : latest_(std::make_shared<const SkySnapshot>()) {}

void SnapshotBoard::publish(SkySnapshot snapshot)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        snapshot.sequence = latest_->sequence + 1;
        latest_ = std::make_shared<const SkySnapshot>(std::move(snapshot));
    }
    changed_.notify_all();
}

std::shared_ptr<const SkySnapshot> SnapshotBoard::latest() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

std::shared_ptr<const SkySnapshot> SnapshotBoard::waitBeyond(std::uint64_t seen, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return stopped_ || latest_->sequence > seen; });
    return latest_;
}

void SnapshotBoard::stopWaiting()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Stays set, so later calls of waitBeyond() return at once as well.
        stopped_ = true;
    }
    changed_.notify_all();
}
