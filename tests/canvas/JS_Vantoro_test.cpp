/*
 * Tests the Vantoro host object as a canvas script sees it with the shipped scripts. The timer
 * tests move the run loop's clock by hand and post application-state notifications to check
 * pausing, cancelling and canvas reset. openURL runs against a launcher replaced to record
 * addresses, with its questions answered through the visible alert views. The accelerometer and
 * sound members check their arguments before reaching the service command or a recording player
 * screen. Logging, include, pathToString, page scripts and screen properties are read back through
 * the script.
 */
#include "CanvasFixture.h"

#include "canvas/JS_Vantoro.h"
#include "platform/device/Accelerometer.h"
#include "platform/runtime/Notifications.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Launcher.h"
#include "platform/web/HeadlessWebEngine.h"
#include "services/ServiceCommands.h"
#include "testkit/LogCapture.h"
#include "testkit/RecordingPlayerScreen.h"

namespace {

using platform::RunLoop;

class JS_VantoroTest : public ShippedScriptsCanvasTest {
protected:
    // Reads the global Vantoro and unwraps its native JS_Vantoro, so tests can count its timers. A
    // missing object is reported with EXPECT because the function returns a reference.
    JS_Vantoro& host() {
        JSStringRef name = makeScriptString("Vantoro");
        const JSValueRef value = JSObjectGetProperty(canvas->ctx(), JSContextGetGlobalObject(canvas->ctx()), name, nullptr);
        JSStringRelease(name);
        JS_Vantoro* native = nativeObject<JS_Vantoro>(canvas->ctx(), value);
        EXPECT_TRUE(native);
        return *native;
    }
    static void post(const char* notification) { platform::Notifications::center().post(notification); }
};

TEST_F(JS_VantoroTest, TimerIdsCountOnAndOnlyWellFormedCallsMakeTimers) {
    // Timer ids start at 1 in a fresh canvas and go up by one for each timer made.
    EXPECT_EQ(run("var fired = []; [setTimeout(function () { fired.push('once'); }, 1000),"
                  " setInterval(function () { fired.push('again'); }, 400)].join()"),
              "1,2");
    // A third argument, a string callback or a text delay make nothing.
    EXPECT_EQ(run("[typeof setTimeout(function () {}, 10, 'extra'), typeof setTimeout('fired.push(1)', 10),"
                  " typeof Vantoro.setInterval(function () {}, '10')].join()"),
              "undefined,undefined,undefined");
    // Only the two well-formed calls above made a timer.
    EXPECT_EQ(host().timerCount(), 2u);

    // After 1 s the interval has fired at 0.4 s and 0.8 s and the timeout at 1.0 s, which gives
    // the order checked next.
    RunLoop::advance(1.0);
    EXPECT_EQ(run("fired.join()"), "again,again,once");
    // The fired one-shot timer is gone; the interval stays.
    EXPECT_EQ(host().timerCount(), 1u);

    // After the cancel, 2 more seconds fire nothing. The next id is 3, so cancelling does not
    // reuse ids.
    run("Vantoro.context.cancelAllTimers()");
    EXPECT_EQ(host().timerCount(), 0u);
    RunLoop::advance(2.0);
    EXPECT_EQ(run("fired.length"), "3");
    EXPECT_EQ(run("setTimeout(function () {}, 1)"), "3");
}

TEST_F(JS_VantoroTest, EitherClearStopsEitherKindOfTimer) {
    // Each clear gets the other kind's id. The unknown id and the text id are taken without any
    // error that stops the script.
    run("var fired = [];"
        "var interval = setInterval(function () { fired.push('interval'); }, 100);"
        "var timeout = setTimeout(function () { fired.push('timeout'); }, 100);"
        "clearTimeout(interval); clearInterval(timeout); clearTimeout(99); clearTimeout('1');");
    RunLoop::advance(1.0);
    EXPECT_EQ(run("fired.length"), "0");
    EXPECT_EQ(host().timerCount(), 0u);
    // An interval clearing itself from its own callback fires no more.
    run("var count = 0; var self = setInterval(function () { if (++count === 3) clearInterval(self); }, 10);");
    // At 10 ms a tick, 1 s would give about 100 ticks without the clear; the count stays at 3.
    RunLoop::advance(1.0);
    EXPECT_EQ(run("count"), "3");
}

// A delay that is no number is the shortest, as browsers take it: the timer fires at once and
// the other timers keep their times (run under UndefinedBehaviorSanitizer too).
TEST_F(JS_VantoroTest, ANaNDelayIsTheShortestAndLeavesOtherTimersAlone) {
    run("var fired = []; setTimeout(function () { fired.push('later'); }, 500);"
        "setTimeout(function () { fired.push('now'); }, NaN);"
        "var ticks = 0; var every = setInterval(function () { if (++ticks === 3) clearInterval(every); }, NaN);");
    // Within 10 ms the NaN timeout has fired and the NaN interval has ticked three times, while
    // the 500 ms timeout has not.
    RunLoop::advance(0.01);
    EXPECT_EQ(run("fired.join() + ',' + ticks"), "now,3");
    RunLoop::advance(0.5);
    EXPECT_EQ(run("fired.join() + ',' + ticks"), "now,later,3");
}

TEST_F(JS_VantoroTest, ATimeoutLoopHoldsOneTimerAtATime) {
    // Each tick schedules the next, 1 ms apart. 22 half-second steps (11 s) leave room for 10000
    // ticks.
    run("var ticks = 0; function tick() { if (++ticks < 10000) setTimeout(tick, 1); } setTimeout(tick, 1);");
    for (int step = 0; step < 22; ++step) {
        RunLoop::advance(0.5);
        // At most one timer at a time means a fired timeout is removed before its callback's new
        // timer counts.
        ASSERT_LE(host().timerCount(), 1u);
    }
    EXPECT_EQ(run("ticks"), "10000");
    EXPECT_EQ(host().timerCount(), 0u);
}

TEST_F(JS_VantoroTest, InactiveTimeIsAddedToTheFireDates) {
    run("var fired = []; setTimeout(function () { fired.push('due'); }, 2000);");
    // Trace: the 2 s timer is made at 0 s and the pause starts at 0 s. The timer made at 5 s fires
    // at 6 s; becoming active at 10 s adds 10 s, so 'due' moves to 12 s.
    post(platform::kApplicationWillResignActiveNotification);
    RunLoop::advance(5);
    // The move to the background pauses again; the first pause holds.
    post(platform::kApplicationDidEnterBackgroundNotification);
    // A timer made while inactive runs on its own schedule.
    run("setTimeout(function () { fired.push('new'); }, 1000);");
    RunLoop::advance(5);
    EXPECT_EQ(run("fired.join()"), "new");

    post(platform::kApplicationDidBecomeActiveNotification);
    // 11.9 s is still before the moved fire date of 12 s; 12.1 s is after it.
    RunLoop::advance(1.9);
    EXPECT_EQ(run("fired.join()"), "new");
    RunLoop::advance(0.2);
    EXPECT_EQ(run("fired.join()"), "new,due");
    // Becoming active again without a pause moves nothing.
    post(platform::kApplicationDidBecomeActiveNotification);
}

TEST_F(JS_VantoroTest, AnIntervalKeepsItsRhythmAcrossAPause) {
    // Ticks at 1 s, pause at 1.5 s for 30 s, active at 31.5 s. The next tick moves from 2 s to 32
    // s, so none at 31.9 s and one at 32.1 s.
    run("var ticks = 0; setInterval(function () { ticks++; }, 1000);");
    RunLoop::advance(1.5);
    post(platform::kApplicationWillResignActiveNotification);
    RunLoop::advance(30);
    post(platform::kApplicationDidBecomeActiveNotification);
    RunLoop::advance(0.4);
    EXPECT_EQ(run("ticks"), "1");
    RunLoop::advance(0.2);
    EXPECT_EQ(run("ticks"), "2");
}

TEST_F(JS_VantoroTest, TimersOfAResetCanvasNeverFire) {
    run("setTimeout(function () { Vantoro.executeJavascriptInWebView('late()'); }, 100);"
        "setInterval(function () { Vantoro.executeJavascriptInWebView('late()'); }, 100);");
    // Replacing the canvas resets the old one; none of its timers, one-shot or interval, may reach
    // the page afterwards.
    canvas = freshCanvas();
    RunLoop::advance(1.0);
    for (const auto& script : controller->getWebView()->headless()->evaluatedScripts()) {
        EXPECT_EQ(script.find("late()"), std::string::npos);
    }
}

class OpenURLTest : public JS_VantoroTest {
protected:
    void SetUp() override {
        JS_VantoroTest::SetUp();
        // The first function answers that any address can be opened; the second records the
        // address instead of opening it.
        platform::ui::Launcher::replaceForTesting(
            {[](const std::string&) { return true; }, [this](const std::string& address) {
                 opened.push_back(address);
                 return true;
             }});
    }
    void TearDown() override {
        // Questions a test left open are dismissed with index -1 before the real launcher comes
        // back.
        for (const auto& alert : platform::ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(-1);
        platform::ui::Launcher::replaceForTesting({});
        JS_VantoroTest::TearDown();
    }
    static std::shared_ptr<platform::ui::AlertView> shownAlert() {
        const auto alerts = platform::ui::AlertView::visibleAlerts();
        // Null unless exactly one alert is visible, so a question stacked on another makes the
        // test fail.
        return alerts.size() == 1 ? alerts.front() : nullptr;
    }
    std::vector<std::string> opened;
};

TEST_F(OpenURLTest, OneArgumentOpensAtOnceTwoAskFirst) {
    // Opened at once when the second argument is no text (here 1 and 2); no arguments open
    // nothing.
    run("Vantoro.openURL('https://example.org/one'); Vantoro.openURL('http://example.org/three', 1, 2);"
        "Vantoro.openURL();");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/one", "http://example.org/three"}));
    opened.clear();

    run("Vantoro.openURL('https://example.org/asked', 'Leave the game?')");
    const auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Open Browser?");
    EXPECT_EQ(alert->message(), "Leave the game?");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_TRUE(opened.empty());
    // Button 0, titled OK, opens the address kept for the question.
    ASSERT_TRUE(alert->pressButton(0));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/asked"});
}

TEST_F(OpenURLTest, OnlyAnExplicitOKOpensTheNewestAddress) {
    run("Vantoro.openURL('https://example.org/cancelled', 'm')");
    ASSERT_TRUE(shownAlert());
    // Neither Cancel (button 1) nor a dismissal with no button opens the address.
    shownAlert()->pressButton(1);
    run("Vantoro.openURL('https://example.org/closed', 'm')");
    ASSERT_TRUE(shownAlert());
    shownAlert()->dismissWithClickedButtonIndex(platform::ui::kNoButton);
    EXPECT_TRUE(opened.empty());

    // A second question replaces the first and its address.
    run("Vantoro.openURL('https://example.org/first', 'm'); Vantoro.openURL('https://example.org/second', 'm');");
    ASSERT_TRUE(shownAlert());
    shownAlert()->pressButton(0);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/second"});
}

TEST_F(OpenURLTest, OnlyWebAddressesLeaveTheCanvas) {
    // File, javascript and relative addresses are refused, whether opened at once or asked about
    // and confirmed.
    run("Vantoro.openURL('file:///etc/passwd'); Vantoro.openURL('javascript:alert(1)'); Vantoro.openURL('game.html');");
    run("Vantoro.openURL('file:///home', 'm')");
    ASSERT_TRUE(shownAlert());
    shownAlert()->pressButton(0);
    EXPECT_TRUE(opened.empty());
}

TEST_F(JS_VantoroTest, StartAccelReachesTheAccelerometerCommandWithTheIntegerPart) {
    // Without the registered service commands, startAccel would reach no accelerometer command.
    registerServiceCommands();
    auto& accelerometer = platform::device::Accelerometer::shared();
    for (const auto& [asked, interval] : std::vector<std::pair<std::string, double>>{
             {"20", 0.04}, {"0", 0.1}, {"250.9", 0.25}}) {
        run("Vantoro.startAccel(" + asked + ")");
        EXPECT_DOUBLE_EQ(accelerometer.updateInterval(), interval) << asked;
        run("Vantoro.stopAccel()");
    }
    // Not a number: no start.
    run("Vantoro.startAccel('500'); Vantoro.startAccel(500, 1)");
    // The text delay and the extra argument start nothing, so the interval stays at 0.25 from the
    // last well-formed start.
    EXPECT_DOUBLE_EQ(accelerometer.updateInterval(), 0.25);
}

TEST_F(JS_VantoroTest, SoundMembersCheckTheirArgumentsAndReachThePlayerScreen) {
    // Expected trace: the non-boolean loop flag, the number path, loadSound with a count and the
    // text count are skipped. 3.7 voices arrive as 3, and loadPolySound shows up as a loadSound
    // call with its count.
    const auto screen = std::make_shared<testkit::RecordingPlayerScreen>();
    controller->setPlayerView(screen);
    run("Vantoro.startBackgroundSound('music.mp3'); Vantoro.startBackgroundSound('loop.mp3', true);"
        "Vantoro.startBackgroundSound('bad.mp3', 1); Vantoro.startBackgroundSound(3);"
        "Vantoro.toggleBackgroundSound(); Vantoro.stopBackgroundSound();"
        "Vantoro.loadSound('hit.wav'); Vantoro.loadSound('hit.wav', 2); Vantoro.loadPolySound('boom.wav', 3.7);"
        "Vantoro.loadPolySound('boom.wav', '3'); Vantoro.playSound('hit.wav'); Vantoro.unloadSound('hit.wav');"
        "Vantoro.unloadAllSounds();");
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"startAudio music.mp3", "startAudio loop.mp3 looping",
                                                       "toggleAudio", "stopAudio", "loadSound hit.wav",
                                                       "loadSound boom.wav 3", "playSound hit.wav",
                                                       "unloadSound hit.wav", "unloadAllSounds"}));
}

TEST_F(JS_VantoroTest, LogIncludePathToStringAndThePage) {
    testkit::LogCapture log;
    writeAppFile("more.js", "var included = 'yes';");
    writeAppFile("level.txt", "level one");
    run("console.log('hello', 5); Vantoro.log(); Vantoro.include('more.js');"
        "Vantoro.executeJavascriptInWebView('document.title = \"t\";'); Vantoro.executeJavascriptInWebView('a', 'b');");
    // Gives queued log and page-script work a turn before the log and the page's scripts are
    // checked.
    RunLoop::advance(0.1);
    EXPECT_TRUE(log.contains("JS: hello 5"));
    // pathToString returns the text of an application file, an empty text for a path leaving the
    // folder, and undefined for a number.
    EXPECT_EQ(run("[included, Vantoro.pathToString('level.txt'), Vantoro.pathToString('../x').length,"
                  " typeof Vantoro.pathToString(1)].join()"),
              "yes,level one,0,undefined");
    const auto& scripts = controller->getWebView()->headless()->evaluatedScripts();
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "document.title = \"t\";"), 1);
    // A page script sent with a second argument never reaches the page.
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "a"), 0);
}

TEST_F(JS_VantoroTest, PropertiesFollowTheScreen) {
    EXPECT_EQ(run("[Vantoro.userAgent, Vantoro.landscapeMode, Vantoro.devicePixelRatio > 0].join()"), "iPhone,false,true");
    const auto frame = controller->view()->frame();
    EXPECT_EQ(run("Vantoro.screenWidth + 'x' + Vantoro.screenHeight"),
              std::to_string(static_cast<int>(frame.width)) + "x" + std::to_string(static_cast<int>(frame.height)));
    // Swapping the frame's width and height swaps the reported screen sizes, so they are read from
    // the view on each access.
    controller->view()->setFrame({0, 0, frame.height, frame.width});
    EXPECT_EQ(run("Vantoro.screenWidth + 'x' + Vantoro.screenHeight"),
              std::to_string(static_cast<int>(frame.height)) + "x" + std::to_string(static_cast<int>(frame.width)));
    // screenWidth has no setter, so the assignment leaves the frame-based value.
    run("Vantoro.screenWidth = 1");
    EXPECT_EQ(run("Vantoro.screenWidth"), std::to_string(static_cast<int>(frame.height)));
}

}  // namespace
