// The companion browser for real: the container executable started with --companion, one data
// folder per mode on a real session bus (the test runs under dbus-run-session), and a page in
// the companion's web view under WebKitGTK.
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/BookmarkConfig.h"
#include "platform/io/Files.h"
#include "platform/runtime/Threads.h"
#include "shell/AppDelegate.h"
#include "shell/ContainerProcess.h"
#include "shell/ContainerRun.h"
#include "shell/ShippedBundle.h"
#include "shell/VTApplication.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tolbin::test::ContainerProcess;
using tolbin::test::pumpUntil;
using tolbin::test::ShippedBundle;

namespace {

const std::string kIcon = "\x89PNG\r\n\x1a\n demo icon";

// What the probe page told the container: isOrvine, then what kind Vantoro.exec is.
std::vector<std::string> probeReport;

class CompanionProbe : public VantoroCommand {
public:
    void report(const Arguments& arguments, const Options&) { probeReport = {arguments.at(0), arguments.at(1)}; }
};

// Has no library of its own: Vantoro can only come from the container. The frame is a
// navigation after the page loaded, which the companion browser marks in the page.
const char* kProbePage = R"HTML(<!DOCTYPE html><html><body><script>
window.addEventListener('load', function () {
    var frame = document.createElement('iframe');
    frame.src = 'frame.html';
    document.body.appendChild(frame);
    var timer = setInterval(function () {
        if (typeof Vantoro === 'undefined' || typeof isOrvine === 'undefined') return;
        clearInterval(timer);
        Vantoro.exec('CompanionProbe', 'report', [String(isOrvine), typeof Vantoro.exec]);
    }, 50);
});
</script></body></html>)HTML";

class CompanionE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        probeReport.clear();
        services.reply("/icons/demo.png", testkit::CannedReply(200, kIcon, "image/png"));
        services.reply("/bookmarks/site.xml", testkit::CannedReply(200, bundle.appConfig("site.app", "2.0", 1, 4)));
        bundle.packageFiles = {{"probe.html", kProbePage}, {"frame.html", "<p>frame</p>"}};
        bundle.write(1, "shipped");
        ASSERT_TRUE(platform::Files::writeAtomic(
            bundleFolder() / "bookmarks.xml",
            "<bookmarks sequence=\"2\"><bookmark name=\"Demo\" appname=\"demo.test\" relname=\"1.0\" image=\"" +
                services.url("/icons/demo.png") + "\"/><bookmark name=\"Site\" appname=\"site.app\" relname=\"2.0\" "
                "appconfig=\"" + services.url("/bookmarks/site.xml") + "\"/></bookmarks>"));
    }

    void TearDown() override {
        EXPECT_TRUE(platform::Threads::joinAll(120));
        application.reset();
        delegate.reset();
        setLocalServerPort(58888);
    }

    // This process becomes the data folder's running instance, in the given mode.
    void registerRunningInstance(bool companion) {
        delegate = std::make_unique<AppDelegate>();
        delegate->isWebContainer = companion;
        application = std::make_unique<VTApplication>(*delegate);
        ASSERT_EQ(application->registerInstance({}), VTApplication::Launch::Runs);
    }

    // A launch of the executable on this test's data folder; its exit status.
    std::optional<int> launch(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{"--data-dir", documents.root().string(), "--port", "0"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return ContainerProcess(all, bundleFolder(), errorLog()).exitStatus();
    }

    // A launch in each mode on the data folder of a running instance of one of them.
    void expectOnlyTheSameModeHandsOver(bool runningCompanion) {
        registerRunningInstance(runningCompanion);
        const std::vector<std::string> sameMode = runningCompanion ? std::vector<std::string>{"--companion"}
                                                                   : std::vector<std::string>{};
        const std::vector<std::string> otherMode = runningCompanion ? std::vector<std::string>{}
                                                              : std::vector<std::string>{"--companion"};

        EXPECT_EQ(launch(otherMode), 1) << errors();
        EXPECT_NE(errors().find("runs as"), std::string::npos) << errors();
        EXPECT_EQ(launch(sameMode), 0) << errors() << "a launch in the same mode still hands over";
    }

    fs::path bundleFolder() const { return documents.root() / "bundle"; }
    fs::path docs() const { return documents.documents(); }
    fs::path errorLog() const { return documents.root() / "launch.log"; }
    std::string errors() const { return platform::Files::readFile(errorLog()).value_or(""); }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    ShippedBundle bundle{bundleFolder(), services};
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<VTApplication> application;
};

TEST_F(CompanionE2E, TheExecutableWithCompanionInstallsAndPreparesItsBookmarks) {
    ContainerProcess companion({"--companion", "--data-dir", documents.root().string(), "--port", "0"}, bundleFolder(),
                               errorLog());
    const fs::path archive = docs() / "bookmarks.dat";
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(archive); })) << errors();

    EXPECT_EQ(platform::Files::readFile(docs() / "demo.test" / "1.0" / "merchant.png"), kIcon);
    EXPECT_EQ(platform::Files::readFile(docs() / "VantoroCache" / "demo.test" / "1.0" / "_payments" / "merchant.png"),
              kIcon);
    EXPECT_TRUE(fs::exists(docs() / "tapzen.app" / "3.4.0" / "appconfig.xml")) << "the payments application";
    EXPECT_TRUE(fs::exists(docs() / "VantoroCache" / "tapzen.app" / "3.4.0" / "index.html"));
    const auto bookmarks = BookmarkArchive::read(archive);
    ASSERT_TRUE(bookmarks.has_value());
    ASSERT_EQ(bookmarks->size(), 2u);
    ASSERT_NE((*bookmarks)[1]->appconfig, nullptr) << "the site's configuration was fetched and attached";
    EXPECT_EQ((*bookmarks)[1]->appconfig->appName, "site.app");

    companion.terminate();
    EXPECT_EQ(companion.exitStatus(), 0) << errors();
}

TEST_F(CompanionE2E, ACompanionLaunchOnARunningContainersFolderEndsWithStatus1) {
    expectOnlyTheSameModeHandsOver(/*runningCompanion=*/false);
}

TEST_F(CompanionE2E, AContainerLaunchOnARunningCompanionsFolderEndsWithStatus1) {
    expectOnlyTheSameModeHandsOver(/*runningCompanion=*/true);
}

TEST_F(CompanionE2E, ASitePageInTheCompanionGetsThePageLibraryAndIsOrvine) {
    setLocalServerPort(0);
    delegate = std::make_unique<AppDelegate>();
    delegate->isWebContainer = true;
    ASSERT_TRUE(tolbin::test::launchWithStandIns(*delegate, {}, [] {
        CommandRegistry::registerClass<CompanionProbe>("CompanionProbe", {{"report", &CompanionProbe::report}});
    }));
    ASSERT_TRUE(pumpUntil([&] { return !delegate->bookmarks().empty(); })) << "the start-up never finished";
    ASSERT_TRUE(platform::Threads::joinAll(120));

    const auto view = delegate->webView();
    ASSERT_NE(view, nullptr);
    auto site = std::make_shared<AppConfig>(*delegate->config());
    site->appType = "SITE";
    view->setConfig(site);
    view->loadURL(localRoot() + "/demo.test/1.0/probe.html");

    ASSERT_TRUE(pumpUntil([] { return !probeReport.empty(); })) << "the page never reported";
    EXPECT_EQ(probeReport, (std::vector<std::string>{"true", "function"}));
}

}  // namespace
