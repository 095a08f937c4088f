/*
 * Joins a script, which decides the replies, to an answerer, which owns the port and sends them.
 * Calls about replies and counts go to the script, calls about the port and the cable to the
 * answerer, so no state is kept here besides those two.
 */
#include "metersimulator.h"

// The script is built first, as the answerer takes it, and so linkPath is tested before it is
// moved away.
MeterSimulator::MeterSimulator(std::string linkPath)
    : script_(!linkPath.empty()), answerer_(std::move(linkPath), script_)
{}

MeterSimulator::~MeterSimulator()
{
    stop();
}

bool MeterSimulator::start()
{
    return answerer_.start();
}

void MeterSimulator::stop()
{
    answerer_.stop();
}

bool MeterSimulator::isRunning() const
{
    return answerer_.isRunning();
}

std::string MeterSimulator::portPath() const
{
    // With a link the name stays the same while unplugged; without one it follows the current pty.
    return answerer_.linkPath().empty() ? answerer_.ptyPath() : answerer_.linkPath();
}

std::string MeterSimulator::ptyPath() const
{
    return answerer_.ptyPath();
}

void MeterSimulator::queue(const Reply &reply)
{
    script_.queue(reply);
}

void MeterSimulator::clearQueue()
{
    script_.clearQueue();
}

std::size_t MeterSimulator::queuedCount() const
{
    return script_.queuedCount();
}

void MeterSimulator::setDefault(const Reply &reply)
{
    script_.setDefault(reply);
}

void MeterSimulator::setScenario(Scenario scenario, std::uint64_t seed, int replyDelayMs)
{
    script_.setScenario(scenario, seed, replyDelayMs);
}

int MeterSimulator::requestCount() const
{
    return script_.requestCount();
}

bool MeterSimulator::waitForRequests(int count, int timeoutMs) const
{
    return script_.waitForRequests(count, timeoutMs);
}

bool MeterSimulator::waitUntilAnswered(int timeoutMs) const
{
    return script_.waitUntilAnswered(timeoutMs);
}

std::vector<std::string> MeterSimulator::sentReadings() const
{
    return script_.sentReadings();
}

void MeterSimulator::unplug()
{
    answerer_.unplug();
}

void MeterSimulator::plugIn()
{
    answerer_.plugIn();
}

bool MeterSimulator::isPluggedIn() const
{
    return !ptyPath().empty();
}
