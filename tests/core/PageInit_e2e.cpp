/*
 * These tests check that a page whose bridge library arrives only after its own script has started
 * still receives the container's state unaltered. The test serves the page and the library from a
 * loopback server. It configures the web view with kHostile in the app name, the update message
 * and a cookie, then pumps the GTK loop until the page reports what Vantoro holds. The page
 * reports by calling a probe command registered with the command registry, and the probe appends
 * each report to pageReports for the test to compare as JSON.
 */
#include "PageScriptPage.h"

#include "core/CommandRegistry.h"
#include "core/CoreCommands.h"
#include "core/VantoroCache.h"
#include "core/VantoroWebView.h"
#include "platform/Files.h"
#include "platform/GtkTestSupport.h"
#include "platform/Json.h"
#include "platform/Window.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using json = nlohmann::json;

namespace {

// This list is global because the probe instance is created through the registry, and the
// capture-free pumpUntil lambda has to see what it records.
std::vector<std::string> pageReports;

class PageInitProbe : public VantoroCommand {
public:
    // The page passes one argument, the JSON text of its state; at(0) takes it.
    void report(const Arguments& arguments, const Options&) { pageReports.push_back(arguments.at(0)); }
};

// The page library arrives only after 350 ms; once Vantoro holds the container's state the page
// sends it back through the bridge.
const char* kPage = R"HTML(<html><head></head><body><script>
setTimeout(function () {
    var library = document.createElement('script');
    library.src = '/vantoro.js';
    document.head.appendChild(library);
}, 350);
var poll = setInterval(function () {
    if (typeof Vantoro === 'undefined' || Vantoro.app === undefined || typeof VantoroInit === 'undefined') return;
    clearInterval(poll);
    Vantoro.exec('PageInitProbe', 'report', [JSON.stringify({
        app: Vantoro.app, release: Vantoro.release, updateMessage: Vantoro.updateMessage,
        cookies: Vantoro.cookies, mediacache: Vantoro.mediacache, isnative: Vantoro.isnative
    })]);
}, 20);
</script></body></html>)HTML";

TEST(PageInitE2E, ALateLibraryGetsTheHostileStateWhole) {
    ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
    testkit::TempDocuments documents;
    // The core commands are registered before the web view is created, which lets the view hand
    // out the VantoroCache instance below.
    registerCoreCommands();
    CommandRegistry::registerClass<PageInitProbe>("PageInitProbe", {{"report", &PageInitProbe::report}});

    const auto library = platform::Files::readFile(std::filesystem::path(TOLBIN_RESOURCES_DIR) / "vantoro_iphone.js");
    ASSERT_TRUE(library);
    testkit::LoopbackServer server;
    server.reply("/vantoro.js", testkit::CannedReply(200, *library, "application/javascript"));
    server.reply("/page.html", testkit::CannedReply(200, kPage, "text/html"));

    platform::ui::Window window("page init", 800, 600);
    auto root = platform::ui::View::create();
    window.setRootView(root);
    const auto webView = VantoroWebView::create({0, 0, 800, 600});
    root->addSubview(webView);
    auto config = std::make_shared<AppConfig>();
    config->appName = "app" + kHostile;
    config->relName = "rel";
    config->updateMessage = kHostile;
    config->appDirectory = (documents.documents() / "web").string();
    webView->setConfig(config);
    // The cookie is set before the page loads, so it is part of the state the page later reads
    // back as Vantoro.cookies.
    auto cache = std::dynamic_pointer_cast<VantoroCache>(webView->getCommandInstance("VantoroCache"));
    ASSERT_TRUE(cache);
    cache->setCookie(Arguments({kHostile, "v" + kHostile}), Options());
    window.show();

    webView->loadURL(server.url("/page.html"));
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return !pageReports.empty(); }));
    const auto report = platform::Json::parse(pageReports.front());
    ASSERT_TRUE(report) << pageReports.front();
    // Equality of parsed JSON shows kHostile survived in the app name, the update message and the
    // cookie's name and value. The media cache is still empty.
    EXPECT_EQ(*report, json({{"app", config->appName},
                             {"release", "rel"},
                             {"updateMessage", kHostile},
                             {"cookies", {{kHostile, {{"value", "v" + kHostile}}}}},
                             {"mediacache", json::array()},
                             {"isnative", true}}));
}

}  // namespace
