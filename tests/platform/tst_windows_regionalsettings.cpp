// The separators from GetLocaleInfoEx under Wine, which takes the user's
// region from the Unix locale (LC_ALL, set by the test's registration).
#include "regionalsettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct Expected
{
    const char *region;
    const char *decimal;
    const char *thousands;
    const char *time;
};

// German: a decimal comma and a thousands dot; the default region: the
// defaults the monitor would take anyway.
constexpr Expected kRegions[] = {
    {"de", ",", ".", ":"},
    {"en", ".", ",", ":"},
};

TEST(WindowsRegionalSettings, separatorsOfTheUsersRegion)
{
    const char *region = std::getenv("NOXEL_EXPECT_REGION");
    if (region == nullptr)
        GTEST_SKIP() << "NOXEL_EXPECT_REGION names no region to expect";
    const RegionalSettings settings = readRegionalSettings();
    for (const Expected &expected : kRegions) {
        if (std::string(region) != expected.region)
            continue;
        EXPECT_EQ(settings.decimalSeparator, expected.decimal);
        EXPECT_EQ(settings.thousandsSeparator, expected.thousands);
        EXPECT_EQ(settings.timeSeparator, expected.time);
        return;
    }
    FAIL() << "no expectation for region " << region;
}

} // namespace
