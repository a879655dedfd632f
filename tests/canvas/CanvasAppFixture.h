#pragma once

#include "canvas/Canvas/JS_ScreenCanvas.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"
#include "core/app/LaunchOptions.h"
#include "core/bridge/LocalAddress.h"
#include "platform/io/Files.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/GtkBackend.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "testkit/BuildPaths.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LoopbackServer.h"
#include "testkit/Screenshot.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

inline GtkWidget* widgetOf(const platform::ui::View& view) {
    return static_cast<platform::ui::GtkViewPeer*>(view.peer())->widget();
}

// A point of the screen canvas and the colour it should show there.
struct ScreenProbe {
    const char* what;
    int x, y;
    testkit::Rgb colour;
};

// The running container under Xvfb with a shipped application that uses the canvas.
class CanvasAppTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)"; }

    void TearDown() override {
        if (delegate) {
            EXPECT_TRUE(platform::Threads::joinAll(120));
            delegate.reset();
        }
        setLocalServerPort(58888);
    }

    // Ships the application (its page and files), with the canvas's own scripts beside the page
    // library, and launches the container.
    void launch(const std::string& name, const std::string& page, const std::map<std::string, std::string>& files) {
        bundle.page = [page](const std::string&) { return page; };
        for (const auto& [path, text] : files) bundle.packageFiles[path] = text;
        bundle.write(1, name);
        for (const char* script : {"canvas.js", "box2D.js"}) {
            ASSERT_TRUE(platform::Files::copy(testkit::paths::builtBundle() / script,
                                              documents.root() / "bundle" / script));
        }
        setLocalServerPort(0);
        delegate = std::make_unique<AppDelegate>();
        ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}));
    }

    // The value of the expression in the canvas's context; null when it throws.
    static JSValueRef scriptValue(const VividCanvas& canvas, const std::string& expression) {
        JSStringRef script = makeScriptString(expression);
        const JSValueRef value = JSEvaluateScript(canvas.ctx(), script, nullptr, nullptr, 0, nullptr);
        JSStringRelease(script);
        return value;
    }
    // The value of the expression in the canvas's context as text, or "threw".
    static std::string canvasText(const VividCanvas& canvas, const std::string& expression) {
        JSStringRef script = makeScriptString(expression);
        JSValueRef exception = nullptr;
        const JSValueRef value = JSEvaluateScript(canvas.ctx(), script, nullptr, nullptr, 0, &exception);
        JSStringRelease(script);
        return exception ? "threw" : JSValueToNSString(canvas.ctx(), value).value_or("?");
    }

    // A point of the widget in its window's coordinates.
    static std::pair<int, int> inWindow(GtkWidget* widget, int x, int y) {
        int windowX = -1;
        int windowY = -1;
        EXPECT_TRUE(gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), x, y, &windowX, &windowY));
        return {windowX, windowY};
    }

    // The screen canvas of the running game once the canvas is shown and the script condition
    // holds in its context; null if that never happens.
    static std::shared_ptr<JS_ScreenCanvas> waitForScreen(const std::string& condition) {
        std::shared_ptr<JS_ScreenCanvas> screen;
        tolbin::test::pumpUntil([&] {
            const auto host = VantoroCanvas::current();
            screen = host && !host->isHidden() && canvasText(*host, condition) == "true" ? host->screenCanvas.lock()
                                                                                          : nullptr;
            return screen && screen->glview;
        });
        return screen && screen->glview ? screen : nullptr;
    }

    // A pixel of the frame the screen canvas presented last; -1s outside it.
    static testkit::Rgb frameAt(const JS_ScreenCanvas& screen, int x, int y) {
        const platform::ui::RgbImage& frame = screen.glview->image();
        if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return {-1, -1, -1};
        const std::uint8_t* pixel = frame.pixels.data() + (std::size_t(y) * frame.width + x) * 3;
        return {pixel[0], pixel[1], pixel[2]};
    }
    // Blending and the screen's conversions round: a step of two either way is the same colour.
    static bool sameColour(testkit::Rgb a, testkit::Rgb b) {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    }

    // Waits for a presented frame that shows the first probe, then checks every probe in that
    // frame and in a shot of the window, which is kept in the artefacts folder as `shotName`.
    static void expectShown(const JS_ScreenCanvas& screen, const std::vector<ScreenProbe>& probes,
                            const std::string& shotName) {
        ASSERT_FALSE(probes.empty());
        const ScreenProbe& first = probes.front();
        EXPECT_TRUE(tolbin::test::pumpUntil([&] { return sameColour(frameAt(screen, first.x, first.y), first.colour); }))
            << "no presented frame shows " << first.what;
        for (const ScreenProbe& probe : probes) {
            const testkit::Rgb shown = frameAt(screen, probe.x, probe.y);
            EXPECT_TRUE(sameColour(shown, probe.colour))
                << probe.what << " in the frame: " << shown.r << "," << shown.g << "," << shown.b;
        }
        GtkWidget* view = widgetOf(*screen.glview);
        const auto png = testkit::artefactsFolder() / shotName;
        const auto [firstX, firstY] = inWindow(view, first.x, first.y);
        ASSERT_TRUE(testkit::pumpUntilShotShows(
            gtk_widget_get_toplevel(view), png, firstX, firstY,
            [&](testkit::Rgb pixel) { return sameColour(pixel, first.colour); }))
            << "the window never showed " << first.what << " (see " << png << ")";
        for (const ScreenProbe& probe : probes) {
            const auto [x, y] = inWindow(view, probe.x, probe.y);
            const testkit::Rgb shown = testkit::pixelAt(png, x, y);
            EXPECT_TRUE(sameColour(shown, probe.colour))
                << probe.what << " on screen: " << shown.r << "," << shown.g << "," << shown.b << " in " << png;
        }
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
    std::unique_ptr<AppDelegate> delegate;
};
