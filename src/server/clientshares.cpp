/*
 * Counts what each address holds; take() refuses beyond mostPerClient_, and release() gives one
 * back.
 */
#include "clientshares.h"

ClientShares::Share ClientShares::take(const std::string &address)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    int &held = held_[address];
    if (held >= mostPerClient_)
        return {};
    ++held;
    return {this, address};
}

void ClientShares::release(const std::string &address)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto entry = held_.find(address);
    // Erased at zero, so departed addresses take no room.
    if (entry != held_.end() && --entry->second <= 0)
        held_.erase(entry);
}
