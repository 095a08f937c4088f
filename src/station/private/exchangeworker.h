#pragma once

#include "meterexchange.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class MeterPort;

// A thread of its own for the meter's exchanges, so that waiting for the
// meter (the connect, the first byte, the silence that ends a reply) holds
// up nobody else. One exchange at a time, on the port it is given.
class ExchangeWorker
{
public:
    using Finished = std::function<void(MeterExchange)>;

    explicit ExchangeWorker(MeterPort &port);
    // Lets a running exchange end, within its own bounds, then ends the thread.
    ~ExchangeWorker();
    ExchangeWorker(const ExchangeWorker &) = delete;
    ExchangeWorker &operator=(const ExchangeWorker &) = delete;

    // Starts an exchange with the named port; `finished` runs on the
    // worker's thread once it has ended. The previous one must have ended.
    void begin(std::string portName, Finished finished);

private:
    struct Job
    {
        std::string portName;
        Finished finished;
    };

    void run();

    MeterPort &port_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> job_;
    bool stopping_ = false;
    std::thread thread_; // last: started once everything it reads exists
};
