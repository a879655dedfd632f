// A page's player command that waits on a sound's fetch turns the run loop, and the tab it came
// from is taken away meanwhile, as a hostile page or the user can: the command returns into a web
// view that is still there, which goes once the command has returned to the loop (in WebKit the
// engine's own callback is still on the stack until then). Run under AddressSanitizer, a use of a
// freed web view, command or widget ends the test.
#include "PlayerScreenFixture.h"
#include "core/views/CompanionShellFixture.h"

#include "player/PlayerSubsystem.h"
#include "player/screen/PlayingView.h"
#include "player/screen/ShownPlayerScreen.h"
#include "shell/Subsystems.h"
#include "testkit/BridgeAddress.h"
#include "testkit/HeldAddress.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using platform::RunLoop;

// Real time: the held server answers on a thread of its own.
constexpr double kPatience = 60;

// What became of a call from the page.
struct Call {
    bool returned = false;
    // Whether the web view was still there when the engine's call returned.
    bool webViewAliveOnReturn = false;
};

// The page's call as it reaches the container: from the engine, on a turn of the loop. The test
// holds no web view, so only the container's owners do.
std::shared_ptr<Call> callFromPage(const std::weak_ptr<VantoroWebView>& webView, const std::string& url) {
    auto call = std::make_shared<Call>();
    RunLoop::post([webView, url, call] {
        auto* engine = webView.lock()->headless();
        EXPECT_TRUE(engine->simulateScriptMessage(VantoroWebView::kBridgeMessageHandler, url));
        call->webViewAliveOnReturn = !webView.expired();
        call->returned = true;
    });
    return call;
}

// The call ended; the web view it came from was there until it had returned, and goes afterwards
// when it was taken away meanwhile.
void expectReturnedIntoItsWebView(const Call& call, const std::weak_ptr<VantoroWebView>& webView, bool goes) {
    ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return call.returned; }, kPatience));
    EXPECT_TRUE(call.webViewAliveOnReturn) << "the web view went while the engine's call was still under way";
    if (goes) {
        EXPECT_TRUE(RunLoop::pumpUntilRealTime([&] { return webView.expired(); }, kPatience)) << "it stayed";
    } else {
        EXPECT_FALSE(webView.expired());
    }
}

std::string playerCall(const std::string& method, const std::string& argument) {
    return testkit::bridgeAddress("VantoroPlayer", method, {argument});
}

class TabDuringWaitTest : public CompanionShellTest {
protected:
    void SetUp() override {
        CompanionShellTest::SetUp();
        registerSubsystems();
        start(2);
        shown.emplace(controller);
    }
    void TearDown() override {
        shown.reset();
        CompanionShellTest::TearDown();
    }

    // A site in a tab of its own, as a bookmark's click opens it; the tab.
    std::shared_ptr<VantoroWebView> openSite(const std::string& address) {
        controller->onHome();
        controller->showWeb(address);
        controller->addNewEmptyTab();
        return controller->getWebView();
    }

    std::optional<ShownPlayerScreen> shown;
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
    {"the page's next call waits too and the tab closes during that wait",
     [](VantoroViewController& controller, const auto& tab) {
         testkit::HeldAddress inner([&controller] { controller.closeActiveTab(); });
         EXPECT_TRUE(tab->headless()->simulateScriptMessage(VantoroWebView::kBridgeMessageHandler,
                                                            playerCall("playSound", inner.url())));
         EXPECT_TRUE(inner.ran());
     },
     true},
    {"the page goes to another site",
     [](VantoroViewController&, const auto& tab) { tab->headless()->simulateNavigation("http://site2.test/"); },
     false},
    {"the page reloads", [](VantoroViewController&, const auto& tab) { tab->reload(); }, false},
};

TEST_F(TabDuringWaitTest, ThePageCommandReturnsIntoItsTabWhichGoesOnceTheCommandHasReturned) {
    for (const auto& taken : kTakenAway) {
        SCOPED_TRACE(taken.name);
        controller->view();  // built again after an unload
        const std::weak_ptr<VantoroWebView> tab = openSite("http://site1.test/");
        testkit::HeldAddress sound([&] { taken.meanwhile(*controller, tab.lock()); });

        const auto call = callFromPage(tab, playerCall("playSound", sound.url()));
        expectReturnedIntoItsWebView(*call, tab, taken.tabGoes);
        EXPECT_TRUE(sound.ran());

        controller->view();
        const std::weak_ptr<VantoroWebView> next = openSite("http://site2.test/");
        testkit::HeldAddress nextSound([] {});
        const auto nextCall = callFromPage(next, playerCall("playSound", nextSound.url()));
        expectReturnedIntoItsWebView(*nextCall, next, false);
        EXPECT_TRUE(nextSound.ran()) << "the next page command fetched nothing";
    }
}

// A tab closed while another tab's command waits stays until that command has returned, but its
// page ends at once: a closed tab's page makes no more calls (one closing a tab would close the
// user's current one).
TEST_F(TabDuringWaitTest, ATabClosedDuringAnotherTabsWaitLeavesItsPageAtOnce) {
    const std::weak_ptr<VantoroWebView> waiting = openSite("http://site1.test/");
    const std::weak_ptr<VantoroWebView> closed = openSite("http://site2.test/");
    std::string closedShows;
    testkit::HeldAddress sound([&] {
        controller->closeActiveTab();
        if (const auto tab = closed.lock()) closedShows = tab->currentURL();
    });

    const auto call = callFromPage(waiting, playerCall("playSound", sound.url()));
    expectReturnedIntoItsWebView(*call, waiting, false);
    EXPECT_TRUE(sound.ran());
    EXPECT_EQ(closedShows, "about:blank");
    EXPECT_TRUE(RunLoop::pumpUntilRealTime([&] { return closed.expired(); }, kPatience));
    EXPECT_EQ(controller->companionShell()->arTabs.size(), 2u) << "the waiting tab and the empty one";
}

// The container's own page: a developer's test copies the page's sounds from its server, which
// holds the answer while the master view is unloaded or the application replaced.
class MainPageDuringWaitTest : public PlayerScreenTest {
protected:
    void SetUp() override {
        registerPlayerSubsystem();
        VantoroViewController::setPlayerScreenFactory([] { return PlayingView::init(); });
        PlayerScreenTest::SetUp();
        delegate.isTestLocal = true;
        config = controller->getWebView()->config();
    }

    // The main page, at the server's address: the test copy of "held" asks for the held address.
    std::weak_ptr<VantoroWebView> showPage(const testkit::HeldAddress& server) {
        const auto page = controller->getWebView();
        page->setConfig(config);
        page->loadURL(server.server().url("/index.html"));
        return page;
    }

    std::shared_ptr<AppConfig> config;
};

struct MainTakenAway {
    const char* name;
    std::function<void(VantoroViewController&)> meanwhile;
    bool pageGoes;
};

TEST_F(MainPageDuringWaitTest, TheTestCopyReturnsIntoItsPageWhichGoesOnceTheCopyHasReturned) {
    const MainTakenAway takenAway[] = {
        {"the view unloads and the window takes the rebuilt one",
         [](VantoroViewController& controller) {
             controller.unloadView();
             platform::ui::Window::keyWindow()->setRootViewController(controller.shared_from_this());
         },
         true},
        {"another application replaces the page",
         [](VantoroViewController& controller) {
             const auto page = controller.getWebView();
             page->clearApp();
             page->setConfig(std::make_shared<AppConfig>());
             page->loadURL("http://other.test/index.html");
         },
         false},
    };
    for (const auto& taken : takenAway) {
        SCOPED_TRACE(taken.name);
        testkit::HeldAddress copy([&] { taken.meanwhile(*controller); });
        const auto page = showPage(copy);

        const auto call = callFromPage(page, playerCall("loadSound", "held"));
        expectReturnedIntoItsWebView(*call, page, taken.pageGoes);
        EXPECT_TRUE(copy.ran());

        testkit::HeldAddress nextCopy([] {});
        const auto next = showPage(nextCopy);
        const auto nextCall = callFromPage(next, playerCall("loadSound", "held"));
        expectReturnedIntoItsWebView(*nextCall, next, false);
        EXPECT_TRUE(nextCopy.ran()) << "the next page command copied nothing";
    }
}

}  // namespace
