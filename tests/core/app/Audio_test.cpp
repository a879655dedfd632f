// A phone call pauses what the player screen plays and resumes it afterwards, through the
// process's audio session.
#include "core/app/VantoroDelegate.h"
#include "core/views/VantoroViewController.h"
#include "platform/runtime/AudioSession.h"
#include "testkit/RecordingPlayerScreen.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Interruption = platform::AudioSession::Interruption;

namespace {

// The fixture gives the delegate a view controller holding the recording screen. shouldRestart and
// the session's activity persist across tests, so both are reset here.
class AudioTest : public ::testing::Test {
protected:
    AudioTest() {
        delegate.viewController = VantoroViewController::create();
        delegate.viewController->setPlayerView(screen);
        VantoroDelegate::shouldRestart = false;
        platform::AudioSession::shared().setActive(false);
    }

    testkit::TempDocuments documents;
    VantoroDelegate delegate;
    std::shared_ptr<testkit::RecordingPlayerScreen> screen = std::make_shared<testkit::RecordingPlayerScreen>();
};

TEST_F(AudioTest, ACallPausesOnlyWhatPlaysAndResumesItAfterwards) {
    struct Case {
        const char* name;
        bool playing;
        bool paused;
        std::vector<Interruption> states;
        std::vector<std::string> calls;
        bool reactivated;
    };
    // Each case sets the screen's state, feeds the interruptions in order, and lists the screen
    // calls expected. In "playing, call ends", a Begin and then an End produce onPlay twice and
    // leave the session active again.
    const Case cases[] = {
        {"playing", true, false, {Interruption::Begin}, {"onPlay"}, false},
        {"playing, call ends", true, false, {Interruption::Begin, Interruption::End}, {"onPlay", "onPlay"}, true},
        {"paused", true, true, {Interruption::Begin, Interruption::End}, {}, false},
        {"stopped", false, false, {Interruption::Begin, Interruption::End}, {}, false},
        {"an end without a beginning", true, false, {Interruption::End}, {}, false},
        // Resumed once: a second end finds nothing to restart.
        {"two ends", true, false, {Interruption::Begin, Interruption::End, Interruption::End}, {"onPlay", "onPlay"}, true},
    };
    // Calls, screen flags and session activity are reset before every case, so each case is
    // checked as if it ran alone on this delegate.
    for (const auto& c : cases) {
        screen->calls.clear();
        screen->playing = c.playing;
        screen->paused = c.paused;
        platform::AudioSession::shared().setActive(false);
        for (const auto state : c.states) delegate.phonecallListener(state);
        EXPECT_EQ(screen->calls, c.calls) << c.name;
        EXPECT_EQ(platform::AudioSession::shared().isActive(), c.reactivated) << c.name;
        // shouldRestart is expected to be true only when the last state is Begin and the screen
        // was playing and not paused. For the "playing" case that means true; after an End it must
        // be false.
        EXPECT_EQ(VantoroDelegate::shouldRestart, c.states.back() == Interruption::Begin && c.playing && !c.paused)
            << c.name;
    }
}

TEST_F(AudioTest, ACallThatFindsAPlayingScreenStoppedLaterDoesNotRestartIt) {
    screen->playing = true;
    delegate.phonecallListener(Interruption::Begin);
    screen->playing = false;
    // Only the first Begin's onPlay is expected. The End that follows must not restart a screen
    // the second call found stopped.
    delegate.phonecallListener(Interruption::Begin);  // a second call, while paused by the first
    delegate.phonecallListener(Interruption::End);
    EXPECT_EQ(screen->calls, std::vector<std::string>{"onPlay"});
}

// With no player screen, interruptions must leave shouldRestart as set and the session inactive.
TEST_F(AudioTest, WithoutAPlayerScreenACallChangesNothing) {
    VantoroDelegate::shouldRestart = true;
    delegate.viewController->setPlayerView(nullptr);
    delegate.phonecallListener(Interruption::Begin);
    delegate.phonecallListener(Interruption::End);
    EXPECT_TRUE(VantoroDelegate::shouldRestart);
    EXPECT_FALSE(platform::AudioSession::shared().isActive());
}

// initAudio runs twice, yet each interruption produces a single onPlay, with no duplicate from the
// second set-up. Interruptions raised on the shared session itself reach this delegate's handler.
TEST_F(AudioTest, TheSessionSetUpOnceCallsTheCurrentDelegate) {
    delegate.initAudio();
    delegate.initAudio();
    ASSERT_TRUE(platform::AudioSession::shared().isInitialized());
    screen->playing = true;
    platform::AudioSession::shared().interrupt(Interruption::Begin);
    platform::AudioSession::shared().interrupt(Interruption::End);
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"onPlay", "onPlay"}));
    EXPECT_TRUE(platform::AudioSession::shared().isActive());
}

}  // namespace
