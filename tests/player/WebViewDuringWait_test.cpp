// A page's player command that waits on a sound's fetch turns the run loop, and the tab it came
// from is taken away meanwhile, as a hostile page or the user can: the command returns into a web
// view that is still there, which goes once the command has returned to the loop (in WebKit the
// engine's own callback is still on the stack until then). Run under AddressSanitizer, a use of a
// freed web view, command or widget ends the test.
#include "core/views/CompanionShellFixture.h"

#include "platform/io/Http.h"
#include "player/screen/PlayingView.h"
#include "shell/Subsystems.h"
#include "testkit/HeldAddress.h"

#include <functional>
#include <memory>
#include <string>

namespace {

using platform::RunLoop;

// Real time: the held server answers on a thread of its own.
constexpr double kPatience = 60;

class WebViewDuringWaitTest : public CompanionShellTest {
protected:
    void SetUp() override {
        CompanionShellTest::SetUp();
        registerSubsystems();
        start(2);
        screen = PlayingView::init();
        controller->setPlayerView(screen);
    }
    void TearDown() override {
        controller->setPlayerView(nullptr);
        screen.reset();
        PlayingView::resetForTests();
        CompanionShellTest::TearDown();
    }

    // A site in a tab of its own, as a bookmark's click opens it; the tab.
    std::shared_ptr<VantoroWebView> openSite(const std::string& address) {
        controller->showWeb(address);
        controller->addNewEmptyTab();
        return controller->getWebView();
    }

    // What became of a call from the page.
    struct Call {
        bool returned = false;
        // Whether the tab was still there when the engine's call returned.
        bool tabAliveOnReturn = false;
    };
    // The page's call as it reaches the container: from the engine, on a turn of the loop. Only
    // the shell and the controller hold the tab, as in the container.
    static std::shared_ptr<Call> callFromPage(const std::weak_ptr<VantoroWebView>& tab, const std::string& url) {
        auto call = std::make_shared<Call>();
        RunLoop::post([tab, url, call] {
            auto* engine = tab.lock()->headless();
            EXPECT_TRUE(engine->simulateScriptMessage(VantoroWebView::kBridgeMessageHandler, url));
            call->tabAliveOnReturn = !tab.expired();
            call->returned = true;
        });
        return call;
    }
    static std::string playSound(const std::string& address) {
        return "vantoro://VantoroPlayer.playSound/" + platform::Http::percentEncode(address);
    }

    std::shared_ptr<PlayingView> screen;
};

struct TakenAway {
    const char* name;
    // Runs while the page's command waits; the tab that made it is given.
    std::function<void(VantoroViewController&, const std::shared_ptr<VantoroWebView>& tab)> meanwhile;
    // Whether the tab goes.
    bool tabGoes;
};

const TakenAway kTakenAway[] = {
    {"the user closes the tab", [](VantoroViewController& controller, const auto&) { controller.closeActiveTab(); },
     true},
    {"the page closes its own tab",
     [](VantoroViewController&, const auto& tab) {
         EXPECT_TRUE(tab->headless()->simulateScriptMessage(VantoroWebView::kBridgeMessageHandler,
                                                            "vantoro://VantoroDevice.closeTab"));
     },
     true},
    {"the view unloads with its tabs and the window takes the rebuilt one",
     [](VantoroViewController& controller, const auto&) {
         controller.unloadView();
         platform::ui::Window::keyWindow()->setRootViewController(controller.shared_from_this());
     },
     true},
    {"the page goes to another site",
     [](VantoroViewController&, const auto& tab) { tab->headless()->simulateNavigation("http://site2.test/"); },
     false},
    {"the page reloads", [](VantoroViewController&, const auto& tab) { tab->reload(); }, false},
};

TEST_F(WebViewDuringWaitTest, ThePageCommandReturnsIntoItsTabWhichGoesOnceTheCommandHasReturned) {
    for (const auto& taken : kTakenAway) {
        SCOPED_TRACE(taken.name);
        controller->view();  // built again after an unload
        const std::weak_ptr<VantoroWebView> tab = openSite("http://site1.test/");
        testkit::HeldAddress sound([&] { taken.meanwhile(*controller, tab.lock()); });

        const auto call = callFromPage(tab, playSound(sound.url()));
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return call->returned; }, kPatience));
        EXPECT_TRUE(sound.ran());
        EXPECT_TRUE(call->tabAliveOnReturn) << "the tab went while the engine's call was still under way";
        if (taken.tabGoes) {
            EXPECT_TRUE(RunLoop::pumpUntilRealTime([&] { return tab.expired(); }, kPatience)) << "the tab stayed";
        } else {
            EXPECT_FALSE(tab.expired());
        }

        controller->view();
        const std::weak_ptr<VantoroWebView> next = openSite("http://site2.test/");
        testkit::HeldAddress nextSound([] {});
        const auto nextCall = callFromPage(next, playSound(nextSound.url()));
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return nextCall->returned; }, kPatience));
        EXPECT_TRUE(nextSound.ran()) << "the next page command fetched nothing";
    }
}

}  // namespace
