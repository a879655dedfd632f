// The canvas in the running container: WebKitGTK under Xvfb, a shipped application whose page
// loads its game into the canvas through the bridge, shows it and sends it script text.
#include "CanvasAppFixture.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppDefaultsKey.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/GtkBackend.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "platform/script/ScriptText.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/HeldAddress.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using tolbin::test::pumpUntil;
using tolbin::test::sendMouse;
using tolbin::test::touchWindowOf;

namespace {

constexpr const char* kGame = "var game = { name: 'rocks', frames: 0 };";

// Once loaded, the page loads the game, shows the canvas and talks to the game.
constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
window.addEventListener('load', function () {
    Vantoro.exec('VantoroCanvas', 'load', ['game.js']);
    Vantoro.exec('VantoroCanvas', 'show', []);
    Vantoro.exec('VantoroCanvas', 'execute', ['game.frames = 3;']);
    Vantoro.exec('VantoroCanvas', 'eval', ['"var fromPage = \'evaluated \' + game.name"']);
});
</script></head><body></body></html>)HTML";

// The game keeps a score in local storage and, on a timer, tells the page; the page answers by
// starting the game over and sending back what it heard.
constexpr const char* kStoringGame = R"JS(localStorage.setItem('best', 42);
setTimeout(function () {
    Vantoro.executeJavascriptInWebView(
        "document.dispatchEvent(new CustomEvent('canvasscore', { detail: '" + localStorage.getItem('best') + "' }));");
}, 50);)JS";

constexpr const char* kStoringPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
document.addEventListener('canvasscore', function (event) {
    Vantoro.exec('VantoroCanvas', 'reset', []);
    Vantoro.exec('VantoroCanvas', 'load', ['check.js']);
    Vantoro.exec('VantoroCanvas', 'eval', ['"var heard = \'' + event.detail + '\'"']);
});
window.addEventListener('load', function () {
    Vantoro.exec('VantoroCanvas', 'load', ['game.js']);
});
</script></head><body></body></html>)HTML";

// Once the container has set the page up, the page stores a cookie and loads the game; after the
// game's reload it tells the game the cookie it found, as character codes.
constexpr const char* kWholeTextPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function codes(text) { return [].map.call(text, function (c) { return c.charCodeAt(0); }).join(' '); }
function whenSetUp(then) { if (window.VantoroInit) then(); else setTimeout(function () { whenSetUp(then); }, 20); }
window.addEventListener('load', function () {
    whenSetUp(function () {
        var cookie = Vantoro.cookies['nul\u0000name'];
        if (cookie) {
            Vantoro.exec('VantoroCanvas', 'execute', ['var cookieCodes = "' + codes(cookie.value) + '";']);
            return;
        }
        Vantoro.exec('VantoroCache', 'setCookie', ['nul\u0000name', 'a\u0000b\uD83D\uDE00']);
        Vantoro.exec('VantoroCanvas', 'load', ['game.js']);
    });
});
</script></head><body></body></html>)HTML";

// The game stores texts a game saving bytes or names would, then has the page reload.
constexpr const char* kWholeTextGame = R"JS(function codes(text) {
    if (typeof text !== 'string') return typeof text;
    return [].map.call(text, function (c) { return c.charCodeAt(0); }).join(' ');
}
function attempt(key, value) {
    try { localStorage.setItem(key, value); } catch (e) { return e.name; }
    return codes(localStorage.getItem(key)) === codes(value) ? 'exact' : 'changed';
}
var first256 = ''; for (var i = 0; i < 256; ++i) first256 += String.fromCharCode(i);
localStorage.setItem('kk', 'original'); localStorage.setItem('save', 'game');
var storageOutcome = [attempt('nulv', 'a\u0000b'), attempt('kk\uD800x', 'other'), attempt('save\uDC00', 'junk'),
    attempt('lone', 'a\uD800bcdef'), attempt('bytes', first256), attempt('\uD83D\uDE00', ''),
    localStorage.getItem('kk'), localStorage.getItem('save')].join();
Vantoro.executeJavascriptInWebView('location.reload();');)JS";

// A game that hands the canvas hostile numbers: each call draws in bounded time or is refused,
// and the game goes on to the next.
constexpr const char* kHostileGame = R"JS(var c = new _native.Canvas(); c.width = 64; c.height = 32;
var done = [];
function step(name, work) { try { work(); done.push(name); } catch (e) { done.push(name + ': ' + e); } }
step('arc', function () { c.beginPath(); c.arc(50, 50, 10, 0, 2147483648, false); c.stroke(); });
step('arcTo', function () { c.beginPath(); c.moveTo(0, 0); c.arcTo(50, 0, 50, 50, 1e30); c.stroke(); });
step('scaled', function () { c.save(); c.scale(1e15, 1e15); c.beginPath(); c.arc(0, 0, 10, 0, 7); c.stroke(); c.restore(); });
step('lineWidth', function () { c.lineWidth = 1e30; c.stroke(); c.lineWidth = -1; c.stroke(); c.lineWidth = 1; });
step('points', function () { c.beginPath(); for (var i = 0; i < 100000; ++i) c.lineTo(i % 2, 0); c.stroke(); });
step('text', function () {
    var t = 'Wi'; while (t.length < 1048576) t += t;
    c.font = '2147483647px sans-serif'; c.fillText(t, 0, 10); c.strokeText(t, 0, 10); c.measureText(t);
});
step('imageData', function () { if (c.getImageData(0, 0, 100000, 100000) !== undefined) throw 'not refused'; });
var hostileDone = done.join();)JS";

constexpr const char* kGamePage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
window.addEventListener('load', function () { Vantoro.exec('VantoroCanvas', 'load', ['game.js']); });
</script></head><body></body></html>)HTML";

// The page's cookies and the game's items share the application's storage bound.
constexpr const char* kFillingPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
window.addEventListener('load', function () {
    Vantoro.exec('VantoroCache', 'setCookie', ['big', new Array(6 * 1024 * 1024 + 1).join('b')]);
    Vantoro.exec('VantoroCache', 'setCookie', ['small', 'kept']);
    Vantoro.exec('VantoroCanvas', 'load', ['game.js']);
});
</script></head><body></body></html>)HTML";

constexpr const char* kFillingGame = R"JS(var outcome;
try { localStorage.setItem('big', new Array(6 * 1024 * 1024 + 1).join('i')); outcome = 'stored'; }
catch (e) { outcome = e.name + ' ' + e.code; }
localStorage.setItem('small', 'kept');
var quotaOutcome = [outcome, localStorage.getItem('small'), typeof localStorage.getItem('big')].join();)JS";

// The game draws on a timer; a number it hands the canvas plays a sound first, from an address
// the test holds. Once the drawing call returns, the game tells the page.
constexpr const char* kWaitingGame = R"JS(setTimeout(function () {
    Vantoro.canvas.fillRect({valueOf: function () { Vantoro.playSound(HELD); return 1; }}, 0, 4, 4);
    Vantoro.executeJavascriptInWebView("Vantoro.exec('VantoroDebug', 'log', ['game went on', 'INFO']);");
}, 0);)JS";

struct TouchLog : TouchDelegate {
    void touchesBegan(const std::vector<Touch>& touches) override { add("began", touches); }
    void touchesEnded(const std::vector<Touch>& touches) override { add("ended", touches); }
    void touchesMoved(const std::vector<Touch>& touches) override { add("moved", touches); }
    void add(const char* phase, const std::vector<Touch>& touches) {
        seen += std::string(seen.empty() ? "" : " ") + phase + " " + std::to_string(static_cast<int>(touches.at(0).x)) +
                "," + std::to_string(static_cast<int>(touches.at(0).y));
    }
    std::string seen;
};

class CanvasE2E : public CanvasAppTest {
protected:
    // Whether the running game came to define the text variable: its script ran to the end.
    static bool gameDefines(const std::string& name) {
        return pumpUntil([&] {
            const auto canvas = VantoroCanvas::current();
            return canvas && canvasText(*canvas, "typeof " + name) == "string";
        });
    }
};

TEST_F(CanvasE2E, APageLoadsShowsAndTalksToItsGame) {
    launch("canvas", kPage, {{"game.js", kGame}});

    const auto ready = [] {
        const auto canvas = VantoroCanvas::current();
        return canvas && canvasText(*canvas, "typeof fromPage") == "string";
    };
    ASSERT_TRUE(pumpUntil(ready)) << "the page's calls never reached the canvas";
    const auto canvas = VantoroCanvas::current();
    EXPECT_EQ(canvasText(*canvas, "[game.name, game.frames, fromPage, Vantoro.shown].join()"),
              "rocks,3,evaluated rocks,true");
    EXPECT_FALSE(canvas->isHidden());

    // The host widget lies beneath the web view in the root view's widget.
    const auto controller = VantoroViewController::masterViewController();
    const auto root = controller->view();
    GtkWidget* canvasWidget = widgetOf(*canvas);
    GtkWidget* pageWidget = widgetOf(*controller->getWebView());
    ASSERT_EQ(gtk_widget_get_parent(canvasWidget), widgetOf(*root));
    ASSERT_EQ(gtk_widget_get_parent(pageWidget), widgetOf(*root));
    GList* children = gtk_container_get_children(GTK_CONTAINER(widgetOf(*root)));
    EXPECT_LT(g_list_index(children, canvasWidget), g_list_index(children, pageWidget));
    g_list_free(children);
    EXPECT_TRUE(gtk_widget_get_visible(canvasWidget));

    // The mouse is one finger on the canvas.
    GdkWindow* touchWindow = touchWindowOf(*canvas);
    ASSERT_NE(touchWindow, nullptr);
    // GTK drops presses and moves (not releases) on a window that is not yet viewable.
    ASSERT_TRUE(pumpUntil([&] { return gdk_window_is_viewable(touchWindow); }));
    const auto touches = std::make_shared<TouchLog>();
    canvas->touchDelegate = touches;
    sendMouse(touchWindow, GDK_BUTTON_PRESS, 10, 20);
    sendMouse(touchWindow, GDK_MOTION_NOTIFY, 15, 25);
    sendMouse(touchWindow, GDK_BUTTON_RELEASE, 15, 26);
    EXPECT_TRUE(pumpUntil([&] { return touches->seen.find("ended") != std::string::npos; }));
    EXPECT_EQ(touches->seen, "began 10,20 moved 15,25 ended 15,26");

    // A reset from the page leaves a fresh, hidden canvas with only the bundle's scripts run.
    controller->getWebView()->injectJS("Vantoro.exec('VantoroCanvas', 'reset', []);");
    ASSERT_TRUE(pumpUntil([&] { return VantoroCanvas::current() && VantoroCanvas::current() != canvas; }));
    const auto fresh = VantoroCanvas::current();
    EXPECT_EQ(canvasText(*fresh, "[typeof game, typeof Vantoro.wasShown].join()"), "undefined,function");
    EXPECT_TRUE(fresh->isHidden());
    EXPECT_EQ(canvas->superview(), nullptr);
}

TEST_F(CanvasE2E, AGameStoresAScoreTellsThePageOnATimerAndFindsItAfterAReset) {
    launch("canvas", kStoringPage, {{"game.js", kStoringGame}, {"check.js", "var stored = localStorage.getItem('best');"}});
    const auto answered = [] {
        const auto canvas = VantoroCanvas::current();
        return canvas && canvasText(*canvas, "typeof heard") == "string";
    };
    ASSERT_TRUE(pumpUntil(answered, std::chrono::seconds(30)))
        << "the page never heard from the game; in the canvas: "
        << (VantoroCanvas::current() ? canvasText(*VantoroCanvas::current(),
                                                "[typeof localStorage, typeof setTimeout, typeof heard, typeof stored,"
                                                " localStorage.getItem('best')].join()")
                                     : "none");
    EXPECT_EQ(canvasText(*VantoroCanvas::current(), "[heard, stored, typeof setTimeout].join()"), "42,42,function");
}

// Texts cross whole between a game, the page and the store: NUL, the 256 first characters and a
// non-BMP character read back exactly; a lone surrogate is refused and overwrites nothing.
TEST_F(CanvasE2E, StoredTextsReadBackWholeInTheGameAndThePage) {
    launch("canvas", kWholeTextPage, {{"game.js", kWholeTextGame}});
    ASSERT_TRUE(gameDefines("cookieCodes")) << "the reloaded page never told the game its cookie";
    EXPECT_EQ(canvasText(*VantoroCanvas::current(), "storageOutcome"),
              "exact,InvalidCharacterError,InvalidCharacterError,InvalidCharacterError,exact,exact,original,game");
    EXPECT_EQ(canvasText(*VantoroCanvas::current(), "cookieCodes"), "97 0 98 55357 56832");
    const auto cookies = platform::UserDefaults::standard()
                             .dictionaryForKey(AppDefaultsKey::cookies(tolbin::test::ShippedBundle::kApp))
                             .value_or(nlohmann::json::object());
    EXPECT_EQ(cookies.value(std::string("nul\0name", 8), nlohmann::json::object()).value("value", ""),
              std::string("a\0b\xF0\x9F\x98\x80", 7));
}

TEST_F(CanvasE2E, AGameHandingTheCanvasHostileNumbersGoesOn) {
    launch("canvas", kGamePage, {{"game.js", kHostileGame}});
    ASSERT_TRUE(gameDefines("hostileDone")) << "the game never finished its calls";
    EXPECT_EQ(canvasText(*VantoroCanvas::current(), "hostileDone"), "arc,arcTo,scaled,lineWidth,points,text,imageData");
}

TEST_F(CanvasE2E, PastTheStorageBoundACookieStoresNothingAndAnItemThrowsQuotaExceededError) {
    launch("canvas", kFillingPage, {{"game.js", kFillingGame}});
    ASSERT_TRUE(gameDefines("quotaOutcome")) << "the game never stored its items";
    EXPECT_EQ(canvasText(*VantoroCanvas::current(), "quotaOutcome"), "QuotaExceededError 22,kept,undefined");
    const auto cookies = platform::UserDefaults::standard()
                             .dictionaryForKey(AppDefaultsKey::cookies(tolbin::test::ShippedBundle::kApp))
                             .value_or(nlohmann::json::object());
    EXPECT_EQ(cookies.value("small", nlohmann::json::object()).value("value", ""), "kept");
    EXPECT_FALSE(cookies.contains("big"));
}

// The page resets the canvas while the game's drawing call waits on a sound: the call returns
// into its old canvas, which goes afterwards; the container lives and the next game loads.
TEST_F(CanvasE2E, AResetWhileTheGameWaitsOnASoundLeavesTheContainerRunning) {
    // Held weakly: the test must not keep the old canvas alive.
    std::weak_ptr<VividCanvas> old;
    testkit::HeldAddress sound([&old] {
        old = VantoroCanvas::current();
        VantoroViewController::masterViewController()->getWebView()->injectJS(
            "Vantoro.exec('VantoroCanvas', 'reset', []);");
        platform::RunLoop::pumpUntilRealTime([&] { return VantoroCanvas::current() != old.lock(); }, 60);
    });
    const testkit::LogCapture log;
    std::string game = kWaitingGame;
    game.replace(game.find("HELD"), 4, "'" + platform::escapeScriptString(sound.url()) + "'");
    launch("canvas", kGamePage, {{"game.js", game}, {"next.js", "var next = 'running';"}});

    const auto controller = [] { return VantoroViewController::masterViewController(); };
    ASSERT_TRUE(pumpUntil([&] { return log.contains("game went on"); })) << "the game's call never returned";
    EXPECT_TRUE(sound.ran());
    EXPECT_TRUE(pumpUntil([&] { return old.expired(); })) << "the old canvas was kept";

    controller()->getWebView()->injectJS("Vantoro.exec('VantoroCanvas', 'load', ['next.js']);");
    ASSERT_TRUE(gameDefines("next"));
    EXPECT_FALSE(VantoroCanvas::current()->isHidden());
}

}  // namespace
