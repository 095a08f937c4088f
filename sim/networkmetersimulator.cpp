#include "networkmetersimulator.h"

// A bridge may hang up mid-reply as a serial meter may vanish.
NetworkMeterSimulator::NetworkMeterSimulator() : script_(true), answerer_(script_) {}

NetworkMeterSimulator::~NetworkMeterSimulator()
{
    stop();
}

bool NetworkMeterSimulator::start(const std::string &address, std::uint16_t port)
{
    return answerer_.start(address, port);
}

void NetworkMeterSimulator::stop()
{
    answerer_.stop();
}
