/*
 * Runs tasks from one queue on threads whose number follows the load. queue() counts a task in and
 * may start a worker; work() takes tasks out and runs them without the lock, so they can take long
 * or enqueue more. A worker cannot join itself, so it leaves its id in `ended_` for a later
 * queue() or shutdown() to join.
 */
#include "workerpool.h"

#include "serverthread.h"

#include <algorithm>

WorkerPool::WorkerPool(const PoolSize &size) : size_(size)
{
    // Each new worker first takes this lock, so none looks at the pool before all the resting ones
    // are listed.
    const std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < size_.resting; ++i)
        startWorker();
}

WorkerPool::~WorkerPool()
{
    shutdown();
}

void WorkerPool::enqueue(std::function<void()> task)
{
    // queue() moves the task only when it accepts it, so after a refusal it is still whole and can
    // run here.
    if (!queue(task))
        task();
}

bool WorkerPool::offer(std::function<void()> task)
{
    return queue(task);
}

bool WorkerPool::queue(std::function<void()> &task)
{
    std::unique_lock<std::mutex> lock(mutex_);
    joinEnded();
    if (stopping_ || tasks_ >= size_.tasks)
        return false;
    ++tasks_;
    queue_.push_back(std::move(task));
    // An idle worker may already be due for an earlier task, so the whole queue is compared: with
    // 2 idle, a third queued task starts another worker.
    if (static_cast<int>(queue_.size()) > idle_ && live() < size_.most)
        startWorker();
    lock.unlock();
    ready_.notify_one();
    return true;
}

void WorkerPool::shutdown()
{
    {
        // The lock is released before the joins, because workers need it to empty the queue and
        // end.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    // Nothing is enqueued any more, so the list of workers stays as it is.
    for (std::thread &worker : workers_)
        if (worker.joinable())
            worker.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    workers_.clear();
    ended_.clear();
}

void WorkerPool::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        const bool woken =
            ready_.wait_for(lock, size_.idleEnd, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) {
            // Checked under the lock, so workers timing out together do not all leave: with
            // `resting` 2 and 3 live, one ends and the others find 2 live and stay.
            if (stopping_ || (!woken && live() > size_.resting))
                break;
            continue;
        }
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        // Destroys what the task captured while the lock is still free, and before the task is
        // counted out.
        task = nullptr;
        lock.lock();
        --tasks_;
    }
    // Joined by the next enqueue, or at shutdown.
    ended_.push_back(std::this_thread::get_id());
}

// With the lock held.
void WorkerPool::startWorker()
{
    workers_.push_back(startServerThread([this] { work(); }));
}

// With the lock held: the ended workers have let go of it and only return.
void WorkerPool::joinEnded()
{
    for (const std::thread::id id : ended_) {
        const auto worker = std::find_if(workers_.begin(), workers_.end(),
                                         [id](const std::thread &thread) { return thread.get_id() == id; });
        if (worker != workers_.end()) {
            worker->join();
            workers_.erase(worker);
        }
    }
    ended_.clear();
}
