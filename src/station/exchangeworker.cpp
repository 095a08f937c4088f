#include "exchangeworker.h"

#include "meterport.h"

ExchangeWorker::ExchangeWorker(MeterPort &port) : port_(port), thread_([this] { run(); }) {}

ExchangeWorker::~ExchangeWorker()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ExchangeWorker::begin(std::string portName, Finished finished)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        job_ = Job{std::move(portName), std::move(finished)};
    }
    wake_.notify_one();
}

void ExchangeWorker::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || job_; });
            // A stop lets the running exchange end but starts no other: its
            // owner is going away and would never take the reply.
            if (stopping_)
                return;
            job = std::move(*job_);
            job_.reset();
        }
        job.finished(exchangeWithMeter(port_, job.portName));
    }
}
