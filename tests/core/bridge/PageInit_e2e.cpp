#include "testkit/PageScriptPage.h"
#include "testkit/ServedPage.h"

#include "core/app/CoreCommands.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/VantoroWebView.h"
#include "core/cache/VantoroCache.h"
#include "platform/io/Json.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/PageLoads.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using json = nlohmann::json;

namespace {

std::vector<std::string> pageReports;

class PageInitProbe : public VantoroCommand {
public:
    void report(const Arguments& arguments, const Options&) { pageReports.push_back(arguments.at(0)); }
};

// The page library arrives only when the test asks, after the load has ended; once Vantoro
// holds the container's state the page sends it back through the bridge.
const char* kPage = R"HTML(<html><head></head><body><script>
function loadLibrary() {
    var library = document.createElement('script');
    library.src = '/vantoro.js';
    document.head.appendChild(library);
}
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
    registerCoreCommands();
    CommandRegistry::registerClass<PageInitProbe>("PageInitProbe", {{"report", &PageInitProbe::report}});

    ServedPage served("page init", kPage);
    const auto& webView = served.webView;
    auto config = std::make_shared<AppConfig>();
    config->appName = "app" + kHostile;
    config->relName = "rel";
    config->updateMessage = kHostile;
    config->appDirectory = (documents.documents() / "web").string();
    webView->setConfig(config);
    auto cache = std::dynamic_pointer_cast<VantoroCache>(webView->getCommandInstance("VantoroCache"));
    ASSERT_TRUE(cache);
    cache->setCookie(Arguments({kHostile, "v" + kHostile}), Options());
    // The library comes once the container's load end has set the page up; left to a page
    // timer, a slow load could end after it and leave the late library untried.
    const testkit::PageLoads loads;
    served.load();
    ASSERT_TRUE(loads.waitFor(1)) << "the page never loaded";
    webView->injectJS("loadLibrary();");
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return !pageReports.empty(); }));
    const auto report = platform::Json::parse(pageReports.front());
    ASSERT_TRUE(report) << pageReports.front();
    EXPECT_EQ(*report, json({{"app", config->appName},
                             {"release", "rel"},
                             {"updateMessage", kHostile},
                             {"cookies", {{kHostile, {{"value", "v" + kHostile}}}}},
                             {"mediacache", json::array()},
                             {"isnative", true}}));
}

}  // namespace
