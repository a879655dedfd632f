#pragma once

#include "PhoneGap/PhoneGapSubsystem.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/device/Reachability.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/BuildPaths.h"
#include "testkit/HarnessWebView.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// One page with the container's page library and phonegap.js, shown in a headless web view whose
// scripts run there for real. What the page sends to the bridge is recorded, and can be handed on.
struct PhoneGapPage {
    testkit::ScriptHarness script;
    std::shared_ptr<VantoroWebView> view;

    // A page may leave phonegap.js out and load only the container's own library.
    enum class Libraries { WithPhoneGap, ContainerOnly };

    // The application's folder is where plugins store what the page keeps (its web folder).
    explicit PhoneGapPage(Libraries libraries = Libraries::WithPhoneGap,
                          const std::filesystem::path& appDirectory = "/nonexistent") {
        EXPECT_FALSE(script.evaluate(R"JS(
            var sent = [];
            window.webkit = { messageHandlers: { vantoro: { postMessage: function (url) { sent.push(url); } } } };
            // As in the web engine, whose geolocation cannot be assigned.
            window.navigator = Object.create({ get geolocation() { return null; } });
        )JS").threw);
        std::vector<std::string> files{"vantoro_iphone.js"};
        if (libraries == Libraries::WithPhoneGap) files.push_back("phonegap.js");
        for (const auto& library : files) {
            const auto text = platform::Files::readFile(testkit::paths::builtBundle() / library);
            EXPECT_TRUE(text) << library << " is missing from the bundle";
            const auto loaded = script.evaluate(text.value_or(""));
            EXPECT_FALSE(loaded.threw) << library << ": " << loaded.text;
        }
        // The library registers itself as it loads; the container's answer is up to each test.
        registration = takeSent();
        script.evaluate("Vantoro.queue.ready = true;");
        view = testkit::harnessWebView(testkit::harnessConfig(appDirectory), script);
    }

    // What the page sent while it loaded.
    std::vector<std::string> registration;

    // The bridge addresses the page sent since the last look, taken off its list.
    std::vector<std::string> takeSent() {
        auto urls = script.global("sent").get<std::vector<std::string>>();
        script.evaluate("sent = [];");
        return urls;
    }

    // Hands what the page sends to the container, as the web engine would, until the page's
    // queue is empty; then runs what the container answered.
    void deliverSent() {
        for (auto urls = takeSent(); !urls.empty(); urls = takeSent()) {
            for (const auto& url : urls) {
                view->headless()->simulateScriptMessage(VantoroWebView::kBridgeMessageHandler, url);
            }
            script.advance(0);
        }
        platform::RunLoop::advance(0);
    }

    nlohmann::json value(const std::string& expression) {
        const auto result = script.evaluate("JSON.stringify(" + expression + ")");
        EXPECT_FALSE(result.threw) << result.text;
        return nlohmann::json::parse(result.text, nullptr, false);
    }
};

// Bundles naming the PhoneGap module, on virtual time, with a scripted network.
class PhoneGapTest : public ::testing::Test {
protected:
    PhoneGapTest() {
        platform::RunLoop::useVirtualClock(true);
        registerPhoneGap();
        network(platform::device::ReachabilityFlags{true, false, false});
        run();  // announced before any page listens
        writeBundle({{"PhoneGapVersion", "1.4.1"}});
    }

    void TearDown() override {
        platform::device::Reachability::replaceForTesting({});
        documents.finishWork();
    }

    // Info.json of the bundle: "modules" names the module, the rest is given.
    void writeBundle(nlohmann::json info) {
        info["modules"] = {"PhoneGapModule"};
        const auto folder = documents.root() / "bundle";
        ASSERT_TRUE(platform::Files::writeAtomic(folder / "Info.json", info.dump()));
        platform::Bundle::setMainResources(folder);
    }

    // The network every route reports from now on; a change is announced on the run loop.
    static void network(platform::device::ReachabilityFlags flags) {
        platform::device::Reachability::replaceForTesting([flags](const std::string&) { return flags; });
    }

    static void run(double seconds = 0) { platform::RunLoop::advance(seconds); }

    testkit::TempDocuments documents;
};
