#pragma once

#include "meterrequest.h"
#include "reply.h"
#include "skyscenario.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the simulated meter answers, request by request, and what it has
// answered so far. Requests are answered from the queue first, in order;
// once it is empty, by the default reply if one is set, else by the scenario.
// Every member may be called from any thread.
class ReplyScript
{
public:
    // `portMayVanish`: whether the soak scenario may unplug the port.
    explicit ReplyScript(bool portMayVanish);

    void queue(const Reply &reply);
    void clearQueue();
    std::size_t queuedCount() const;
    void setDefault(const Reply &reply);
    // Restarts the scenario with `seed` and undoes setDefault(); `replyDelayMs`
    // delays the first byte of each of its replies.
    void setScenario(Scenario scenario, std::uint64_t seed, int replyDelayMs);

    // Counts a request and hands out the reply to it. An identity or
    // calibration request is answered by its line (or not at all, for a
    // unit that does not know it) and counted apart from the readings.
    Reply takeReply(MeterRequest request = MeterRequest::Reading);

    // The answers to "ix" and "cx"; none for a unit that stays silent.
    void setIdentity(const std::optional<std::string> &answer);
    void setCalibration(const std::optional<std::string> &answer);
    // Whether every reading's line carries the serial number (the identity's
    // last field) as a seventh field, as some units do.
    void setSerialField(bool on);
    int identityRequestCount() const;
    int calibrationRequestCount() const;
    // The reply to the last request is over: sent in full, or abandoned.
    void markAnswered();
    // A good reply's line went out whole.
    void recordSent(const Reply &reply);
    // `sent` bytes of `reply` have gone out: records it once its line is
    // whole, `recorded` telling whether that was done already.
    void recordOnceWhole(const Reply &reply, std::size_t sent, bool &recorded);

    int requestCount() const;
    bool waitForRequests(int count, int timeoutMs) const;
    bool waitUntilAnswered(int timeoutMs) const;
    std::vector<std::string> sentReadings() const;

private:
    const bool portMayVanish_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Reply> replies_;
    std::optional<Reply> defaultReply_;
    SkyScenario scenario_;
    int scenarioDelayMs_ = 0;
    int requests_ = 0;
    int answered_ = 0;
    std::vector<std::string> sentReadings_;
    std::optional<std::string> identity_ = kDefaultIdentity;
    std::optional<std::string> calibration_ = kDefaultCalibration;
    bool serialField_ = false;
    int identityRequests_ = 0;
    int calibrationRequests_ = 0;

    Reply answerAside(const std::optional<std::string> &answer, int &count);
    Reply readingReply();
};
