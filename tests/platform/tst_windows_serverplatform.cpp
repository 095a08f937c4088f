// The server's calls into Windows beside its sockets, under Wine: its
// threads' lower priority, and the machine's identity its Alpaca IDs come
// from (the MachineGuid Wine's prefix has, as every Windows has).
#include "machineidentity.h"
#include "threadpriority.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <thread>

namespace {

TEST(WindowsServerPlatform, lowersOnlyTheCallingThread)
{
    int lowered = 0;
    std::thread([&lowered] {
        lowerCallingThreadPriority();
        lowered = GetThreadPriority(GetCurrentThread());
    }).join();
    EXPECT_EQ(lowered, THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

TEST(WindowsServerPlatform, machineIdentityIsTheMachineGuid)
{
    const std::string identity = machineIdentity();
    const std::regex guid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    EXPECT_TRUE(std::regex_match(identity, guid)) << identity;
    EXPECT_EQ(machineIdentity(), identity);
}

} // namespace
