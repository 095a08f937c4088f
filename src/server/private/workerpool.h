#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct PoolSize
{
    int resting;                       // workers that wait at rest
    int most;                          // workers at the busiest
    int tasks;                         // tasks queued or running at most
    std::chrono::milliseconds idleEnd; // a worker beyond `resting` idle this long ends
};

// The threads that serve the accepted connections, as many as the load
// needs: `resting` wait at rest, another starts whenever a task finds none
// idle (up to `most`), and those idle for `idleEnd` end again. A task beyond
// `tasks` is not queued: it runs at once on the thread that enqueues it.
class WorkerPool : public httplib::TaskQueue
{
public:
    explicit WorkerPool(const PoolSize &size);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void enqueue(std::function<void()> task) override;
    // Queues the task as enqueue() does, but gives false instead of running
    // it when the pool is at its cap.
    bool offer(std::function<void()> task);
    // Runs what is queued, then ends every worker.
    void shutdown() override;

private:
    // Takes the task (moving it) unless the pool is at its cap.
    bool queue(std::function<void()> &task);
    void work();
    void startWorker();
    void joinEnded();
    int live() const { return static_cast<int>(workers_.size() - ended_.size()); }

    const PoolSize size_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    std::vector<std::thread::id> ended_;
    int idle_ = 0;
    int tasks_ = 0;
    bool stopping_ = false;
};
