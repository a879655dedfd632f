// Remote-control events reach the player screen's buttons; without a screen they do nothing.
#include "core/views/VantoroViewController.h"
#include "platform/ui/RemoteControls.h"
#include "shell/AppDelegate.h"
#include "shell/VTApplication.h"
#include "testkit/RecordingPlayerScreen.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class RemoteControlTest : public ::testing::Test {
protected:
    // The view controller is created up front. Only the second test removes it, to show that null
    // is handled.
    RemoteControlTest() { delegate.viewController = VantoroViewController::create(); }

    testkit::TempDocuments documents;
    AppDelegate delegate;
    // VTApplication takes the delegate by reference, and declaration order builds the delegate
    // first.
    VTApplication application{delegate};
    std::shared_ptr<testkit::RecordingPlayerScreen> screen = std::make_shared<testkit::RecordingPlayerScreen>();
};

TEST_F(RemoteControlTest, EachSubtypeWorksItsButtonAndOthersAreIgnored) {
    struct Case {
        int subtype;
        std::vector<std::string> calls;
    };
    // Pause and TogglePlayPause also reach onPlay, so the screen's single play button serves all
    // three. Unknown subtypes produce no call.
    const Case cases[] = {
        {platform::ui::RemoteControlPlay, {"onPlay"}},
        {platform::ui::RemoteControlPause, {"onPlay"}},
        {platform::ui::RemoteControlStop, {"onStop"}},
        {platform::ui::RemoteControlTogglePlayPause, {"onPlay"}},
        {platform::ui::RemoteControlNextTrack, {"onNext"}},
        {platform::ui::RemoteControlPreviousTrack, {"onPrev"}},
        {0, {}},
        {99, {}},
        {106, {}},  // seeking, which the screen has no button for
    };
    delegate.viewController->setPlayerView(screen);
    for (const auto& c : cases) {
        // The calls are cleared per case so that each case sees only its own calls.
        screen->calls.clear();
        application.remoteControlReceivedWithEvent(c.subtype);
        EXPECT_EQ(screen->calls, c.calls) << "subtype " << c.subtype;
    }
}

TEST_F(RemoteControlTest, WithoutAPlayerScreenNothingHappens) {
    // At this point the controller exists but has no player screen. After the reset the controller
    // itself is null, and neither event may reach the screen.
    application.remoteControlReceivedWithEvent(platform::ui::RemoteControlPlay);
    delegate.viewController.reset();
    application.remoteControlReceivedWithEvent(platform::ui::RemoteControlNextTrack);
    EXPECT_TRUE(screen->calls.empty());
}

}  // namespace
