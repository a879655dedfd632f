/*
 * Tests for DeviceFacts: reading PRETTY_HOSTNAME out of machine-info text, machine facts that are
 * never empty, and a screen scale that is 1 headless and can be overridden or forced to no value.
 */
#include "platform/device/DeviceFacts.h"

#include <gtest/gtest.h>

namespace facts = platform::device::DeviceFacts;

TEST(DeviceFacts, PrettyHostnameTable) {
    struct Case {
        const char* machineInfo;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"PRETTY_HOSTNAME=Ann's laptop\n", "Ann's laptop"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ann laptop\"\nDEPLOYMENT=x\n", "Ann laptop"},
        {"PRETTY_HOSTNAME='Ann'", "Ann"},
        {"PRETTY_HOSTNAME=\"", "\""},
        {"XPRETTY_HOSTNAME=no\n", ""},
    };
    for (const Case& item : cases) EXPECT_EQ(facts::prettyHostname(item.machineInfo), item.expected) << item.machineInfo;
}

TEST(DeviceFacts, MachineFactsAreNeverEmpty) {
    EXPECT_FALSE(facts::model().empty());
    EXPECT_FALSE(facts::systemVersion().empty());
    EXPECT_FALSE(facts::userGivenName().empty());
}

TEST(DeviceFacts, ScreenScaleIsOneHeadlessAndCanBeOverridden) {
    EXPECT_EQ(facts::screenScale(), std::optional<double>(1));
    facts::overrideScreenScale(2);
    EXPECT_EQ(facts::screenScale(), std::optional<double>(2));
    // Overriding with nullopt makes the scale report no value, which differs from resetScreenScale
    // bringing back the headless default of 1.
    facts::overrideScreenScale(std::nullopt);
    EXPECT_EQ(facts::screenScale(), std::nullopt);
    facts::resetScreenScale();
    EXPECT_EQ(facts::screenScale(), std::optional<double>(1));
}
