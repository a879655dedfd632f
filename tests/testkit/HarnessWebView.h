#pragma once

#include "core/bridge/VantoroWebView.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/ScriptHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace testkit {

// The configuration of application "app", release "1.0", package "pkg" in that web folder.
inline std::shared_ptr<AppConfig> harnessConfig(const std::filesystem::path& appDirectory) {
    auto config = std::make_shared<AppConfig>();
    config->appName = "app";
    config->relName = "1.0";
    config->pkgName = "pkg";
    config->appDirectory = appDirectory.string();
    return config;
}

// A headless web view whose page is the harness: every script it evaluates runs there, and a
// script that throws fails the test. The page must outlive the web view.
inline std::shared_ptr<VantoroWebView> harnessWebView(std::shared_ptr<AppConfig> config, ScriptHarness& page) {
    auto view = VantoroWebView::create();
    view->setConfig(std::move(config));
    view->headless()->setScriptSink([&page](const std::string& script) {
        const auto result = page.evaluate(script);
        EXPECT_FALSE(result.threw) << result.text << "\n" << script;
    });
    return view;
}

}  // namespace testkit
