#pragma once

#include "core/bridge/VantoroWebView.h"
#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/BuildPaths.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

// A command on a headless web view, and a script page that holds the container's page library,
// in which what the command injects runs for real. The run loop keeps virtual time.
template <class Command>
class ServicePage : public ::testing::Test {
protected:
    ServicePage() {
        platform::RunLoop::useVirtualClock(true);
        const auto library =
            platform::Files::readFile(testkit::paths::builtBundle() / "vantoro_iphone.js");
        EXPECT_TRUE(library) << "the page library is missing from the bundle";
        const auto loaded = page.evaluate(library.value_or(""));
        EXPECT_FALSE(loaded.threw) << loaded.text;
        command->initWithWebView(webView);
    }

    void TearDown() override {
        command.reset();
        platform::Settings::shared().replace(nlohmann::json::object());
        documents.finishWork();
    }

    // Lets the run loop move on (virtual seconds), then runs what was injected since last time.
    void runScripts(double seconds = 0) {
        platform::RunLoop::advance(seconds);
        const auto& scripts = webView->headless()->evaluatedScripts();
        for (; scriptsRun < scripts.size(); ++scriptsRun) {
            const auto result = page.evaluate(scripts[scriptsRun]);
            EXPECT_FALSE(result.threw) << result.text << "\n" << scripts[scriptsRun];
        }
    }

    // How many scripts were injected since the last look.
    std::size_t newScripts(double seconds = 0) {
        const std::size_t before = scriptsRun;
        runScripts(seconds);
        return scriptsRun - before;
    }

    nlohmann::json vantoro(const std::string& expression) {
        return nlohmann::json::parse(page.evaluate("JSON.stringify(Vantoro." + expression + ")").text, nullptr, false);
    }

    testkit::TempDocuments documents;
    std::shared_ptr<VantoroWebView> webView = VantoroWebView::create();
    std::shared_ptr<Command> command = std::make_shared<Command>();
    testkit::ScriptHarness page;
    std::size_t scriptsRun = 0;
};
