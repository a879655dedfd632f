#include "testkit/ServedPage.h"

#include "core/bridge/CommandRegistry.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/GtkBackend.h"
#include "player/records/XMLDirectoryReader.h"
#include "player/records/XMLNode.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/PageLoads.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using tolbin::test::pumpUntil;

namespace {

std::vector<std::string> reports;

// Reads a directory inside a bridge call, on the main thread, and answers with its node names.
class PlayerProbe : public VantoroCommand {
public:
    void readDirectory(const Arguments& arguments, const Options&) {
        XMLDirectoryReader reader;
        reader.parseXMLURL(arguments.at(0), false);
        const auto root = reader.directory();
        std::string names;
        int count = 0;
        if (root) {
            for (const auto& child : root->children()) {
                if (const auto node = std::dynamic_pointer_cast<XMLNode>(child)) {
                    names += (count++ ? "|" : "") + node->nodename.get();
                }
            }
        }
        webView()->injectJS(platform::EventScript("vantoro.test.directory")
                                .field("success", root != nullptr)
                                .field("names", names)
                                .field("count", count));
    }
    void report(const Arguments& arguments, const Options&) { reports.push_back(arguments.at(0)); }
};

const char* kPage = R"HTML(<html><head><script src="/vantoro.js"></script></head><body><script>
document.addEventListener('vantoro.test.directory', function (e) {
    Vantoro.exec('PlayerProbe', 'report', [JSON.stringify({success: e.success, names: e.names, count: e.count})]);
});
function readDirectory() { Vantoro.exec('PlayerProbe', 'readDirectory', [location.origin + '/directory.xml']); }
</script></body></html>)HTML";

const char* kDirectory = R"(<DIR name="Stations">
  <NOD name="Rock &amp;quot;n&amp;quot; Roll" url="http://stations.example/1"/>
  <DIR name="More"><NOD name="hidden in a subdirectory"/></DIR>
  <NOD name="Jazz 'n' Blues"/>
</DIR>)";

// Whether the window shows the busy cursor now.
bool showsBusyCursor(const platform::ui::Window& window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(platform::ui::gtkWindowOf(window)));
    return surface && gdk_window_get_cursor(surface);
}

TEST(DirectoryReaderE2E, ABridgeCallReadsADirectoryInANestedPumpWhileTheWindowShowsItIsBusy) {
    ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
    CommandRegistry::registerClass<PlayerProbe>(
        "PlayerProbe", {{"readDirectory", &PlayerProbe::readDirectory}, {"report", &PlayerProbe::report}});

    ServedPage served("player", kPage);
    // The reply waits until the main loop, turning inside the bridge call, has shown the busy
    // cursor: so the request is known to be in flight while the page is blocked on it.
    std::mutex mutex;
    std::condition_variable busySeen;
    bool cursorShown = false;
    served.server.handle("/directory.xml", [&](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        std::unique_lock lock(mutex);
        busySeen.wait_for(lock, std::chrono::seconds(60), [&] { return cursorShown; });
        reply = testkit::CannedReply(200, kDirectory, "text/xml");
    });
    const auto watcher = platform::RunLoop::every(0.02, [&] {
        if (!showsBusyCursor(served.window)) return;
        std::lock_guard lock(mutex);
        cursorShown = true;
        busySeen.notify_all();
    });

    // The read starts once the page has loaded: a load that ends switches the busy sign off, so
    // a read started before it could lose its cursor before the watcher saw it.
    const testkit::PageLoads loads;
    served.load();
    ASSERT_TRUE(loads.waitFor(1)) << "the page never loaded";
    served.webView->injectJS("readDirectory();");
    ASSERT_TRUE(pumpUntil([] { return !reports.empty(); }));
    platform::RunLoop::cancel(watcher);

    const auto recorded = nlohmann::json::parse(reports.front());
    EXPECT_EQ(recorded["success"], true);
    EXPECT_EQ(recorded["count"], 2);
    EXPECT_EQ(recorded["names"], "Rock \"n\" Roll|Jazz 'n' Blues");
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(cursorShown) << "the busy cursor shows while the directory is read";
    }
    EXPECT_FALSE(showsBusyCursor(served.window)) << "and goes once it is read";
    int directoryRequests = 0;
    for (const auto& request : served.server.requests()) directoryRequests += request.path == "/directory.xml";
    EXPECT_EQ(directoryRequests, 1);
}

}  // namespace
