// The player screen's place in the master view: made with the tree, hidden, shown with a fade
// and the page told, laid out again on rotation.
#include "MasterViewFixture.h"

#include "platform/script/ScriptText.h"
#include "platform/ui/ViewController.h"
#include "testkit/RecordingPlayerScreen.h"

#include <gtest/gtest.h>

using platform::RunLoop;
using platform::ui::InterfaceOrientationLandscapeLeft;

namespace {

// The factory returns the same recording screen on every call and counts the calls in made. It is
// installed before start(), so the view tree built there takes this screen.
class PlayerScreenTest : public MasterViewTest {
protected:
    void SetUp() override {
        MasterViewTest::SetUp();
        VantoroViewController::setPlayerScreenFactory([this] {
            ++made;
            return screen;
        });
        start();
        // Watching the main web view records each script the controller evaluates there, so the
        // tests can count player events.
        log.watch(controller->getWebView(), "main");
    }
    // The factory is static and captures this fixture, so it is cleared before the fixture goes
    // away.
    void TearDown() override { VantoroViewController::setPlayerScreenFactory(nullptr); }

    // Counts the evaluated scripts equal to the event's script text, one for each time the page
    // was told.
    std::size_t scriptsOf(const std::string& event) {
        return log.viewsThatGot(platform::EventScript(event).str()).size();
    }

    std::shared_ptr<testkit::RecordingPlayerScreen> screen = std::make_shared<testkit::RecordingPlayerScreen>();
    int made = 0;
    ScriptLog log;
};

TEST_F(PlayerScreenTest, TheScreenLiesHiddenAboveThePageAndBelowTheOverlays) {
    EXPECT_EQ(controller->getPlayerView(), screen);
    EXPECT_EQ(layer(1), screen->view);
    EXPECT_EQ(layer(0), controller->getWebView());
    EXPECT_TRUE(screen->view->isHidden());
}

TEST_F(PlayerScreenTest, PushShowsItWithAFadeAndPopFadesItOutOnce) {
    controller->pushPlayerView();
    EXPECT_FALSE(screen->view->isHidden());
    // Push shows the view at alpha 0 to fade in from. The screen's layout and repaint wait for the
    // run loop.
    EXPECT_EQ(screen->view->alpha(), 0);
    EXPECT_TRUE(screen->calls.empty()) << "laid out and drawn after what the main thread is doing";
    RunLoop::pump(1.0);
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"resetView", "repaint"}));
    EXPECT_EQ(screen->view->alpha(), 1);
    EXPECT_EQ(scriptsOf("vantoro.player.show"), 1u);

    controller->popPlayerView();
    // 0.15 seconds into the fade-out, alpha lies between 0.3 and 0.7 and the view is still
    // visible.
    RunLoop::pump(0.15);
    EXPECT_FALSE(screen->view->isHidden()) << "still fading out";
    EXPECT_GT(screen->view->alpha(), 0.3);
    EXPECT_LT(screen->view->alpha(), 0.7);
    // A second pop during the fade-out starts no new hide, so the page is told only once.
    controller->popPlayerView();
    RunLoop::pump(1.0);
    EXPECT_TRUE(screen->view->isHidden());
    EXPECT_EQ(scriptsOf("vantoro.player.hide"), 1u) << "a second pop finds it going";
}

TEST_F(PlayerScreenTest, APushWhileTheScreenFadesOutBringsItBack) {
    controller->pushPlayerView();
    RunLoop::pump(1.0);
    controller->popPlayerView();
    RunLoop::pump(0.15);
    // A push during the fade-out must end fully visible at alpha 1.
    controller->pushPlayerView();
    RunLoop::pump(1.0);
    EXPECT_FALSE(screen->view->isHidden()) << "the fade-out ended after the push";
    EXPECT_EQ(screen->view->alpha(), 1);
}

TEST_F(PlayerScreenTest, ARotationLaysTheScreenOutAgain) {
    window->setDeviceOrientation(InterfaceOrientationLandscapeLeft);
    // A rotation tells the screen its new orientation and nothing else.
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"setOrientation"}));
}

TEST_F(PlayerScreenTest, ARebuiltTreeTakesTheSameScreenBackAsItWas) {
    controller->pushPlayerView();
    controller->viewDidUnload();
    controller->loadView();
    // Rebuilding the tree calls the factory no more times and puts the same screen back at layer
    // 1, still shown.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(layer(1), screen->view);
    EXPECT_FALSE(screen->view->isHidden());
}

}  // namespace
