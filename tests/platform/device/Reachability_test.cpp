/*
 * Tests for Reachability: how flags map to a network status, the "device.network" setting that
 * forces flags, logging of malformed settings, the scripted answer that wins over the setting, and
 * the notifier posting each change once on the main thread. SetUp resets the run loop and
 * settings; TearDown removes the observer, drops the scripted answer, clears the settings and runs
 * what those changes posted before resetting the run loop.
 */
#include "platform/device/Reachability.h"

#include "platform/runtime/Notifications.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "testkit/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using platform::RunLoop;
using platform::Settings;
using platform::device::NetworkStatus;
using platform::device::Reachability;
using platform::device::ReachabilityFlags;

namespace {

class ReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::resetForTests();
        Settings::shared().replace(nlohmann::json::object());
    }
    void TearDown() override {
        // Observers are keyed on the fixture, so removing this drops the one the notifier test
        // adds.
        platform::Notifications::center().removeObserver(this);
        Reachability::replaceForTesting({});
        Settings::shared().replace(nlohmann::json::object());
        runPosted();
        RunLoop::resetForTests();
    }

    // The setting is a network name, optionally followed by a colon and a number.
    static void force(const std::string& network) { Settings::shared().replace({{"device.network", network}}); }

    // Runs what is posted so far (posted tasks run in order).
    static void runPosted() {
        // Posts a marker and pumps until it runs; since posted tasks run in order, everything
        // posted earlier has run by then.
        bool reached = false;
        RunLoop::post([&reached] { reached = true; });
        ASSERT_TRUE(RunLoop::pumpUntil([&reached] { return reached; }, 10));
    }

    static Reachability::Answer answering(ReachabilityFlags flags) {
        // The answer ignores the host it is asked about.
        return [flags](const std::string&) { return flags; };
    }
};

// Only reachable flags without a required connection are online: wifi when not cellular, cell when
// cellular; every other mix is none.
TEST_F(ReachabilityTest, OnlyPlainReachableOrReachableWithCellularIsOnline) {
    struct Case {
        ReachabilityFlags flags;
        const char* name;
    } cases[] = {
        {{false, false, false}, "none"}, {{true, false, false}, "wifi"}, {{true, false, true}, "cell"},
        {{true, true, false}, "none"},   {{true, true, true}, "none"},   {{false, false, true}, "none"},
        {{false, true, false}, "none"},
    };
    for (const Case& item : cases) {
        const auto& f = item.flags;
        EXPECT_STREQ(nameOf(statusOf(f)), item.name) << f.reachable << f.connectionRequired << f.cellular;
    }
}

TEST_F(ReachabilityTest, TheSettingForcesTheNetwork) {
    struct Case {
        const char* setting;
        ReachabilityFlags flags;
    } cases[] = {
        {"wifi", {true, false, false}},
        {"cell", {true, false, true}},
        {"none", {false, false, false}},
        {"cell:0", {true, false, true}},
        {"wifi:0.01", {true, false, false}},
    };
    // A colon suffix such as ":0" or ":0.01" leaves the flags as the plain name gives them.
    for (const Case& item : cases) {
        force(item.setting);
        EXPECT_EQ(Reachability::flagsForHost("example.invalid"), item.flags) << item.setting;
        EXPECT_EQ(Reachability::currentStatus(), statusOf(item.flags)) << item.setting;
    }
}

TEST_F(ReachabilityTest, AMalformedSettingIsLoggedAndTheMachineAnswers) {
    // Unknown names, an empty suffix, a non-number, a negative, trailing junk and an empty string
    // are all logged; the status itself is not checked.
    for (const char* setting : {"ethernet", "wifi:", "wifi:soon", "cell:-1", "none:1x", ""}) {
        testkit::LogCapture log;
        force(setting);
        Reachability::currentStatus();
        EXPECT_TRUE(log.contains("is not wifi, cell or none")) << setting;
    }
}

TEST_F(ReachabilityTest, TheMachineFindsNoRouteToAHostThatDoesNotExist) {
    // A .invalid name never resolves, so every flag is false.
    EXPECT_EQ(Reachability::flagsForHost("no-such-host.invalid"), ReachabilityFlags{});
}

TEST_F(ReachabilityTest, TheScriptedAnswerComesBeforeTheSettingAndSeesTheHost) {
    force("wifi");
    std::vector<std::string> asked;
    Reachability::replaceForTesting([&asked](const std::string& host) {
        asked.push_back(host);
        return ReachabilityFlags{true, false, true};
    });
    // The scripted answer wins over forced wifi, and the recorded hosts show that currentStatus
    // asks with an empty host.
    EXPECT_EQ(Reachability::flagsForHost("radio.example"), (ReachabilityFlags{true, false, true}));
    EXPECT_EQ(Reachability::currentStatus(), NetworkStatus::ReachableViaWWAN);
    EXPECT_EQ(asked, (std::vector<std::string>{"radio.example", ""}));
}

TEST_F(ReachabilityTest, TheNotifierPostsEachChangeOnce) {
    force("wifi");
    // Lets the forced setting be handled before the notifier starts.
    runPosted();
    Reachability::startNotifier();
    std::vector<std::string> posted;
    platform::Notifications::center().observe(platform::device::kReachabilityChangedNotification, this,
                                              [&posted](const nlohmann::json& info) {
                                                  EXPECT_TRUE(RunLoop::isMainThread());
                                                  // Records the status text from the notification, or
                                                  // "?" when it has none.
                                                  posted.push_back(info.value("status", "?"));
                                              });

    // The same cell answer given twice posts only once.
    Reachability::replaceForTesting(answering({true, false, true}));
    runPosted();
    Reachability::replaceForTesting(answering({true, false, true}));
    runPosted();
    EXPECT_EQ(posted, (std::vector<std::string>{"cell"}));

    // Back on the setting, wifi is a change and posts; "none:3" after "none" keeps the status and
    // posts nothing.
    Reachability::replaceForTesting({});  // back to the setting
    runPosted();
    force("none");
    runPosted();
    force("none:3");  // the same network, only slower
    runPosted();
    EXPECT_EQ(posted, (std::vector<std::string>{"cell", "wifi", "none"}));
}

}  // namespace
