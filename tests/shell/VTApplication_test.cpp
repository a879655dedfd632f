// The application object: remote-control events reach the player screen's buttons, and the
// data folder names the running instance.
#include "core/views/VantoroViewController.h"
#include "platform/ui/RemoteControls.h"
#include "shell/AppDelegate.h"
#include "shell/VTApplication.h"
#include "testkit/RecordingPlayerScreen.h"
#include "testkit/TempDocuments.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <memory>
#include <string>
#include <vector>

namespace {

class RemoteControlTest : public ::testing::Test {
protected:
    RemoteControlTest() { delegate.viewController = VantoroViewController::create(); }

    testkit::TempDocuments documents;
    AppDelegate delegate;
    VTApplication application{delegate};
    std::shared_ptr<testkit::RecordingPlayerScreen> screen = std::make_shared<testkit::RecordingPlayerScreen>();
};

TEST_F(RemoteControlTest, EachSubtypeWorksItsButtonAndOthersAreIgnored) {
    struct Case {
        int subtype;
        std::vector<std::string> calls;
    };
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
        screen->calls.clear();
        application.remoteControlReceivedWithEvent(c.subtype);
        EXPECT_EQ(screen->calls, c.calls) << "subtype " << c.subtype;
    }
}

TEST_F(RemoteControlTest, WithoutAPlayerScreenNothingHappens) {
    application.remoteControlReceivedWithEvent(platform::ui::RemoteControlPlay);
    delegate.viewController.reset();
    application.remoteControlReceivedWithEvent(platform::ui::RemoteControlNextTrack);
    EXPECT_TRUE(screen->calls.empty());
}

// Every spelling of a data folder names the same instance, and the name is one the bus takes.
TEST(InstanceIdTest, OneValidNamePerDataFolder) {
    testkit::TempDocuments documents;
    const auto folder = documents.root() / "data";
    std::filesystem::create_directories(folder / "sub");
    const std::string id = VTApplication::instanceId(folder);
    EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
    EXPECT_EQ(VTApplication::instanceId(folder / ""), id);
    EXPECT_EQ(VTApplication::instanceId(folder / "sub" / ".."), id);
    EXPECT_EQ(VTApplication::instanceId(folder / "." / "not-yet" / ".."), id);
    EXPECT_EQ(VTApplication::instanceId(documents.root() / "new" / ""), VTApplication::instanceId(documents.root() / "new"));
    EXPECT_NE(VTApplication::instanceId(documents.root() / "other"), id);
    // Relative to the working folder: the same folder, the same name.
    const auto workingFolder = std::filesystem::current_path();
    std::filesystem::current_path(documents.root());
    EXPECT_EQ(VTApplication::instanceId("data"), id);
    std::filesystem::current_path(workingFolder);
}

}  // namespace
