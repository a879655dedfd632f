// The canvas in the running container: WebKitGTK under Xvfb, a shipped application whose page
// loads its game into the canvas through the bridge, shows it and sends it script text.
#include "CanvasAppFixture.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/GtkBackend.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "testkit/GtkTestSupport.h"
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

using CanvasE2E = CanvasAppTest;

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

}  // namespace
