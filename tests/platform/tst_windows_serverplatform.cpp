// The server's calls into Windows beside its sockets, under Wine: its
// threads' lower priority, and the machine's identity its Alpaca IDs come
// from (the MachineGuid Wine's prefix has, as every Windows has).
#include "machineidentity.h"
#include "threadpriority.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <string>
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

// xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx in hexadecimal digits.
bool isGuid(const std::string &text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

TEST(WindowsServerPlatform, machineIdentityIsTheMachineGuid)
{
    const std::string identity = machineIdentity();
    EXPECT_TRUE(isGuid(identity)) << identity;
    EXPECT_EQ(machineIdentity(), identity);
}

} // namespace
