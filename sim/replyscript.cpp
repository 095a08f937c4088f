/*
 * Decides under one mutex what each request is answered with, and keeps the tallies other threads
 * can wait on. The answering thread calls takeReply(), sends the bytes itself, passes its progress
 * to recordOnceWhole() and ends with markAnswered(). The condition variable is signalled when a
 * request is counted or an answer ends, which wakes the two waiting methods.
 */
#include "replyscript.h"

#include <chrono>

ReplyScript::ReplyScript(bool portMayVanish)
    : portMayVanish_(portMayVanish), scenario_(Scenario::Steady, 1, portMayVanish)
{}

void ReplyScript::queue(const Reply &reply)
{
    std::lock_guard lock(mutex_);
    replies_.push_back(reply);
}

void ReplyScript::clearQueue()
{
    std::lock_guard lock(mutex_);
    replies_.clear();
}

std::size_t ReplyScript::queuedCount() const
{
    std::lock_guard lock(mutex_);
    return replies_.size();
}

void ReplyScript::setDefault(const Reply &reply)
{
    std::lock_guard lock(mutex_);
    defaultReply_ = reply;
}

void ReplyScript::setScenario(Scenario scenario, std::uint64_t seed, int replyDelayMs)
{
    std::lock_guard lock(mutex_);
    // readingReply() looks at the default before the scenario, so one left in place would hide the
    // new scenario. Replies still queued are kept and go out first.
    defaultReply_.reset();
    scenario_ = SkyScenario(scenario, seed, portMayVanish_);
    scenarioDelayMs_ = replyDelayMs;
}

Reply ReplyScript::takeReply(MeterRequest request)
{
    std::lock_guard lock(mutex_);
    switch (request) {
    case MeterRequest::Identity:
        return answerAside(identity_, identityRequests_);
    case MeterRequest::Calibration:
        return answerAside(calibration_, calibrationRequests_);
    case MeterRequest::Reading:
        break;
    }
    // From here until markAnswered() requests_ runs ahead of answered_, the gap that
    // waitUntilAnswered() tests.
    ++requests_;
    changed_.notify_all();
    Reply reply = readingReply();
    if (!serialField_)
        return reply;
    // A unit that keeps its identity to itself still has a serial number.
    const std::string identity = identity_.value_or(kDefaultIdentity);
    // Takes the text after the last comma: "a,b,7" gives "7". Without a comma rfind() returns
    // npos, adding 1 wraps to 0 and the whole identity is used.
    return reply.withSerialField(identity.substr(identity.rfind(',') + 1));
}

Reply ReplyScript::answerAside(const std::optional<std::string> &answer, int &count)
{
    ++count;
    changed_.notify_all();
    return answer ? Reply::line(*answer) : Reply::silent();
}

void ReplyScript::setIdentity(const std::optional<std::string> &answer)
{
    std::lock_guard lock(mutex_);
    identity_ = answer;
}

void ReplyScript::setCalibration(const std::optional<std::string> &answer)
{
    std::lock_guard lock(mutex_);
    calibration_ = answer;
}

void ReplyScript::setSerialField(bool on)
{
    std::lock_guard lock(mutex_);
    serialField_ = on;
}

int ReplyScript::identityRequestCount() const
{
    std::lock_guard lock(mutex_);
    return identityRequests_;
}

int ReplyScript::calibrationRequestCount() const
{
    std::lock_guard lock(mutex_);
    return calibrationRequests_;
}

// Under the lock.
Reply ReplyScript::readingReply()
{
    if (!replies_.empty()) {
        Reply reply = replies_.front();
        replies_.pop_front();
        return reply;
    }
    if (defaultReply_)
        return *defaultReply_;
    // The scenario's delay adds to the reply's own: 300 ms and 200 ms ask for 500 ms.
    Reply reply = scenario_.nextReply();
    return scenarioDelayMs_ > 0 ? reply.delayed(reply.delayMs() + scenarioDelayMs_) : reply;
}

void ReplyScript::markAnswered()
{
    std::lock_guard lock(mutex_);
    ++answered_;
    changed_.notify_all();
}

void ReplyScript::recordSent(const Reply &reply)
{
    std::lock_guard lock(mutex_);
    sentReadings_.push_back(reply.reading());
}

int ReplyScript::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

bool ReplyScript::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_ >= count; });
}

bool ReplyScript::waitUntilAnswered(int timeoutMs) const
{
    std::unique_lock lock(mutex_);
    // True at once when nothing has been requested yet, as 0 >= 0; call waitForRequests() first to
    // wait for a particular request.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return answered_ >= requests_; });
}

std::vector<std::string> ReplyScript::sentReadings() const
{
    std::lock_guard lock(mutex_);
    return sentReadings_;
}

void ReplyScript::recordOnceWhole(const Reply &reply, std::size_t sent, bool &recorded)
{
    // Takes no lock, since recordSent() locks the non-recursive mutex itself. With a good length
    // of 50, calls with 20, 50 and 70 bytes sent record at 50 only.
    if (reply.isGood() && !recorded && sent >= reply.goodLength()) {
        recordSent(reply);
        recorded = true;
    }
}
