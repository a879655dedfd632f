#pragma once

#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"
#include "core/bridge/LocalAddress.h"
#include "platform/io/Files.h"
#include "platform/runtime/Threads.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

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
            ASSERT_TRUE(platform::Files::copy(std::filesystem::path(TOLBIN_RESOURCES_DIR) / script,
                                              documents.root() / "bundle" / script));
        }
        setLocalServerPort(0);
        delegate = std::make_unique<AppDelegate>();
        ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}));
    }

    // The value of the expression in the canvas's context as text, or "threw".
    static std::string canvasText(const VividCanvas& canvas, const std::string& expression) {
        JSStringRef script = makeScriptString(expression);
        JSValueRef exception = nullptr;
        const JSValueRef value = JSEvaluateScript(canvas.ctx(), script, nullptr, nullptr, 0, &exception);
        JSStringRelease(script);
        return exception ? "threw" : JSValueToNSString(canvas.ctx(), value).value_or("?");
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
    std::unique_ptr<AppDelegate> delegate;
};
