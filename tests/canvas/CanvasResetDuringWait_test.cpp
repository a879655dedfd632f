// A canvas script's call that waits on a sound's fetch turns the run loop, and the page resets
// the canvas meanwhile: the call returns into a canvas that is still there, which goes once the
// call has returned. Run under AddressSanitizer, a use of the freed canvas ends the test.
#include "CanvasFixture.h"

#include "canvas/VantoroCanvas.h"
#include "canvas/physics/FallingBox.h"
#include "platform/script/ScriptText.h"
#include "platform/web/HeadlessWebEngine.h"
#include "player/screen/ShownPlayerScreen.h"
#include "testkit/BridgeAddress.h"
#include "testkit/HeldAddress.h"

#include <algorithm>
#include <optional>

namespace {

constexpr double kPatience = 60;

struct WaitingCall {
    const char* name;
    // The game; SOUND stands for the held address. Once the wait is over, the script goes on in
    // its canvas and tells the page.
    std::string game;
};

class CanvasResetDuringWaitTest : public ShippedScriptsCanvasTest, public ::testing::WithParamInterface<WaitingCall> {
protected:
    void SetUp() override {
        ShippedScriptsCanvasTest::SetUp();
        // Only the canvas command holds the canvas, as in the container.
        canvas.reset();
        shown.emplace(controller);
    }
    void TearDown() override {
        shown.reset();
        ShippedScriptsCanvasTest::TearDown();
    }

    void call(const std::string& method, const std::vector<std::string>& arguments = {}) {
        EXPECT_FALSE(controller->getWebView()->headless()->simulateNavigation(testkit::bridgeAddress("VantoroCanvas", method, arguments)));
    }
    std::size_t pageHeard(const std::string& script) {
        const auto& scripts = controller->getWebView()->headless()->evaluatedScripts();
        return std::size_t(std::count(scripts.begin(), scripts.end(), script));
    }

    std::optional<ShownPlayerScreen> shown;
};

const std::string kGoesOn = "var after = new b2Vec2(1, 2); Vantoro.executeJavascriptInWebView('went on');";

const WaitingCall kWaitingCalls[] = {
    {"Timer", "setTimeout(function () { Vantoro.playSound(SOUND); " + kGoesOn + " }, 0);"},
    {"IncludedScript", "setTimeout(function () { Vantoro.include('q.js'); " + kGoesOn + " }, 0);"},
    {"ConvertedValueOf",
     "setTimeout(function () { new b2Vec2({valueOf: function () { Vantoro.loadSound(SOUND); return 1; }}, 0); " +
         kGoesOn + " }, 0);"},
    {"ContactListenerDuringAStep",
     kFallingBoxScene +
         "var listener = new b2ContactListener();"
         "listener.BeginContact = function () { Vantoro.playSound(SOUND); " +
         kGoesOn +
         " };"
         "world.SetContactListener(listener);"
         "var steps = 0; (function step() { world.Step(1 / 60, 8, 3); if (++steps < 240) setTimeout(step, 0); })();"},
};

std::string withSound(std::string script, const std::string& sound) {
    for (auto at = script.find("SOUND"); at != std::string::npos; at = script.find("SOUND")) {
        script.replace(at, 5, "'" + platform::escapeScriptString(sound) + "'");
    }
    return script;
}

TEST_P(CanvasResetDuringWaitTest, TheCallReturnsIntoItsCanvasWhichGoesOnceTheCallHasReturned) {
    testkit::HeldAddress sound([this] { call("reset"); });
    writeAppFile("q.js", withSound("Vantoro.playSound(SOUND);", sound.url()));
    writeAppFile("game.js", withSound(GetParam().game, sound.url()));
    call("load", {"game.js"});
    const std::weak_ptr<VividCanvas> old = VantoroCanvas::current();
    ASSERT_FALSE(old.expired());

    ASSERT_TRUE(platform::RunLoop::pumpUntil([&] { return sound.ran() && old.expired(); }, kPatience));
    EXPECT_EQ(pageHeard("went on"), 1u);
    const auto fresh = VantoroCanvas::current();
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isHidden());

    writeAppFile("next.js", "var next = 'running';");
    call("load", {"next.js"});
    EXPECT_EQ(evaluate(*VantoroCanvas::current(), "next"), "running");
}

INSTANTIATE_TEST_SUITE_P(Waits, CanvasResetDuringWaitTest, ::testing::ValuesIn(kWaitingCalls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
