#pragma once

#include "core/app/LaunchOptions.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

// The running container showing one page of the shipped application (WebKitGTK under Xvfb,
// sound on the loopback device). The page reports through the probe command `probeName`:
// Vantoro.exec(probeName, 'report', [kind, JSON text]).
class ContainerPage : public ::testing::Test {
protected:
    ContainerPage(std::string probeName, std::string page) : probeName_(std::move(probeName)), page_(std::move(page)) {}

    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        CommandRegistry::registerClass<Probe>(probeName_, {{"report", &Probe::report}});
        reports().clear();
        bundle.page = [page = page_](const std::string&) { return page; };
    }

    void TearDown() override {
        if (delegate) {
            EXPECT_TRUE(platform::Threads::joinAll(120));
            delegate.reset();
        }
        setLocalServerPort(58888);
        platform::Settings::shared().replace(nlohmann::json::object());
    }

    // Writes the bundle and starts the container on an ephemeral port.
    void launch() {
        bundle.write(1, "page");
        setLocalServerPort(0);
        delegate = std::make_unique<AppDelegate>();
        ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}));
    }

    // Runs the main loop, rendering the loopback device as it goes, until the page reported that.
    nlohmann::json waitForReport(const std::string& kind) {
        const bool arrived = tolbin::test::pumpUntil([&] {
            sound.render(0.02);
            return reports().count(kind) > 0;
        });
        return arrived ? nlohmann::json::parse(reports()[kind], nullptr, false) : nlohmann::json();
    }

    // What the page reported, by kind; main thread only.
    static std::map<std::string, std::string>& reports() {
        static std::map<std::string, std::string> reported;
        return reported;
    }

    testkit::LoopbackAudio sound;
    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
    std::unique_ptr<AppDelegate> delegate;

private:
    class Probe : public VantoroCommand {
    public:
        void report(const Arguments& arguments, const Options&) { reports()[arguments.at(0)] = arguments.at(1); }
    };

    std::string probeName_;
    std::string page_;
};
