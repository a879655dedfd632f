#pragma once

// The running container under Xvfb on a shipped application whose page calls commands through
// the bridge and tells a probe command what it saw.
#include "core/app/LaunchOptions.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "platform/io/Files.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

// What the page told the probe, by kind; main thread only.
inline std::multimap<std::string, nlohmann::json> probeReports;

class PageProbe : public VantoroCommand {
public:
    void report(const Arguments& arguments, const Options&) {
        probeReports.emplace(arguments.at(0), nlohmann::json::parse(arguments.at(1), nullptr, false));
    }
};

// The application's page: the library (and the further script tags given), report(kind, value)
// for the probe and the test's own script, run once the container has given the page its
// VantoroInit. Its background stays transparent.
inline std::string probedPage(const std::string& script, const std::string& moreLibraries = "") {
    return R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script>)HTML" + moreLibraries +
           R"HTML(<script>
function report(kind, value) { Vantoro.exec('PageProbe', 'report', [kind, JSON.stringify(value)]); }
window.addEventListener('load', function () {
    (function whenInitialised() {
        if (typeof VantoroInit === 'undefined') { setTimeout(whenInitialised, 20); return; }
)HTML" + script +
           R"HTML(
    })();
});
</script></head><body></body></html>)HTML";
}

class ProbedApplication : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        probeReports.clear();
        settings(nlohmann::json::object());
    }

    void TearDown() override {
        if (delegate) {
            EXPECT_TRUE(platform::Threads::joinAll(120));
            for (const auto& alert : platform::ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
            delegate.reset();
        }
        setLocalServerPort(58888);
        platform::Settings::shared().replace(nlohmann::json::object());
    }

    // The container's settings file, as a user would write it.
    void settings(const nlohmann::json& values) {
        ASSERT_TRUE(platform::Files::writeAtomic(settingsFile, values.dump()));
        platform::Settings::shared().load(settingsFile);
    }

    void run(const std::string& script) {
        bundle.page = [script, libraries = moreLibraries](const std::string&) { return probedPage(script, libraries); };
        bundle.write(1, "probed");
        setLocalServerPort(0);
        delegate = std::make_unique<AppDelegate>();
        CommandRegistry::registerClass<PageProbe>("PageProbe", {{"report", &PageProbe::report}});
        ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}));
    }

    // The latest report of that kind once it passes `until`; null when none comes.
    nlohmann::json waitFor(const std::string& kind, const std::function<bool(const nlohmann::json&)>& until =
                                                        [](const nlohmann::json&) { return true; }) {
        auto latest = [&]() -> const nlohmann::json* {
            const auto range = probeReports.equal_range(kind);
            return range.first == range.second ? nullptr : &std::prev(range.second)->second;
        };
        if (!tolbin::test::pumpUntil([&] { return latest() && until(*latest()); })) return nullptr;
        return *latest();
    }

    // Whether the loopback services were asked for the path.
    bool requested(const std::string& path) const {
        for (const auto& request : services.requests()) {
            if (request.path == path) return true;
        }
        return false;
    }

    // Script tags the page loads after the container's library.
    std::string moreLibraries;
    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
    std::filesystem::path settingsFile = documents.root() / "settings.json";
    std::unique_ptr<AppDelegate> delegate;
};
