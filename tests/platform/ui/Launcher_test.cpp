/*
 * Checks that Launcher::canOpen refuses unknown schemes, text without a scheme and the empty
 * string, and that replaceForTesting routes canOpen and open through given functions until an
 * empty replacement restores the usual behaviour.
 */
#include "platform/ui/Launcher.h"

#include <gtest/gtest.h>

#include <vector>

using platform::ui::Launcher;

TEST(Launcher, SchemesWithoutAHandlerCannotBeOpened) {
    EXPECT_FALSE(Launcher::canOpen("no-such-scheme-here:anything"));
    EXPECT_FALSE(Launcher::canOpen("no scheme at all"));
    EXPECT_FALSE(Launcher::canOpen(""));
}

TEST(Launcher, AStandInIsAskedInsteadOfTheDesktopUntilRemoved) {
    std::vector<std::string> opened;
    // The pair is {canOpen, open}; while it is installed, canOpen answers true even for an unknown
    // scheme.
    Launcher::replaceForTesting({[](const std::string&) { return true; },
                                 [&](const std::string& address) {
                                     opened.push_back(address);
                                     return true;
                                 }});
    EXPECT_TRUE(Launcher::canOpen("no-such-scheme-here:anything"));
    EXPECT_TRUE(Launcher::open("mailto:a@example.com"));
    EXPECT_EQ(opened, std::vector<std::string>{"mailto:a@example.com"});

    Launcher::replaceForTesting({});
    EXPECT_FALSE(Launcher::canOpen("no-such-scheme-here:anything"));
}
