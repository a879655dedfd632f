#include "testkit/ServedPage.h"

#include "core/bridge/CommandRegistry.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/script/ScriptText.h"
#include "testkit/GtkTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using tolbin::test::pumpUntil;

namespace {

constexpr int kCalls = 200;

// Answers every echo with an event carrying the call's index; tick answers nothing and is
// always the same address; report hands back what the page received; fail throws.
struct EchoLog {
    std::vector<std::string> calls;
    std::vector<std::string> reports;
};
EchoLog echoLog;

class BridgeEcho : public VantoroCommand {
public:
    void echo(const Arguments& arguments, const Options& options) {
        const int index = options.isNil() ? -1 : options.values().value("index", -1);
        echoLog.calls.push_back("echo " + arguments.at(0) + " " + std::to_string(index));
        webView()->injectJS(platform::EventScript("vantoro.test.echo").field("index", std::stoi(arguments.at(0))));
    }
    void tick(const Arguments&, const Options&) { echoLog.calls.push_back("tick"); }
    void report(const Arguments& arguments, const Options&) { echoLog.reports.push_back(arguments.at(0)); }
    void fail(const Arguments&, const Options&) { throw std::runtime_error("command failed"); }
};

class BridgeE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        CommandRegistry::registerClass<BridgeEcho>("BridgeEcho", {{"echo", &BridgeEcho::echo},
                                                                  {"tick", &BridgeEcho::tick},
                                                                  {"report", &BridgeEcho::report},
                                                                  {"fail", &BridgeEcho::fail}});
        echoLog = {};
    }
};

// The calls leave in a burst from an inline script, while the page is still loading; every
// other call is the very same address as the one before it. The page counts the frames that
// enter it, to tell which way the calls left.
const char* kBurstPage = R"HTML(<html><head><script src="/vantoro.js"></script></head><body><script>
var framesMade = 0;
new MutationObserver(function (records) {
    records.forEach(function (record) {
        record.addedNodes.forEach(function (node) { if (node.tagName === 'IFRAME') framesMade++; });
    });
}).observe(document.documentElement, {childList: true});
var received = [];
document.addEventListener('vantoro.test.echo', function (e) {
    received.push(e.index);
    if (received.length === 200) Vantoro.exec('BridgeEcho', 'report', [received.join(',')]);
});
for (var i = 0; i < 200; i++) {
    Vantoro.exec('BridgeEcho', 'echo', [String(i)], {index: i});
    Vantoro.exec('BridgeEcho', 'tick');
    Vantoro.exec('BridgeEcho', 'tick');
}
</script></body></html>)HTML";

// With the bridge's message handler the page library posts every call; without it (an older
// container, a plain web view) each call leaves through a frame of its own. Either way every
// call arrives once and in order, and every answer comes back in order.
TEST_F(BridgeE2E, BurstOfCallsIsDispatchedOnceInOrderAndEveryAnswerArrivesInOrder) {
    std::vector<std::string> expectedCalls;
    std::string expectedReport;
    for (int i = 0; i < kCalls; ++i) {
        expectedCalls.push_back("echo " + std::to_string(i) + " " + std::to_string(i));
        expectedCalls.insert(expectedCalls.end(), {"tick", "tick"});
        expectedReport += (i ? "," : "") + std::to_string(i);
    }
    struct Case {
        const char* how;
        bool handler;
        std::string framesMade;  // before the last call
    };
    const Case cases[] = {
        {"through the message handler", true, "0"},
        {"through frames", false, std::to_string(3 * kCalls + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        echoLog = {};
        ServedPage served("bridge", kBurstPage);
        const auto& webView = served.webView;
        if (!c.handler) webView->unregisterScriptMessageHandler(VantoroWebView::kBridgeMessageHandler);
        served.load();
        ASSERT_TRUE(pumpUntil([] { return !echoLog.reports.empty(); })) << echoLog.calls.size() << " calls arrived";

        // One more call through the queue, so that a late duplicate would be seen.
        webView->evaluateScript("Vantoro.exec('BridgeEcho', 'report', [String(framesMade)]);");
        ASSERT_TRUE(pumpUntil([] { return echoLog.reports.size() == 2; }));

        EXPECT_EQ(echoLog.calls, expectedCalls);
        EXPECT_EQ(echoLog.reports, (std::vector<std::string>{expectedReport, c.framesMade}));
        EXPECT_EQ(webView->currentURL(), served.server.url("/page.html")) << "bridge calls never leave the page";
    }
}

// Pages and older page libraries that navigate to bridge addresses themselves are still
// served beside the message handler; a command that throws leaves the bridge working.
TEST_F(BridgeE2E, PagesSettingTheLocationThemselvesAreServedAndFailuresStayInside) {
    ServedPage served("bridge", R"HTML(<html><head><script src="/vantoro.js"></script></head><body><script>
location = 'vantoro://BridgeEcho.report/by%20location';
</script></body></html>)HTML");
    served.load();
    ASSERT_TRUE(pumpUntil([] { return !echoLog.reports.empty(); }));

    served.webView->evaluateScript("location.href = 'vantoro://BridgeEcho.fail/x';"
                                   "Vantoro.exec('BridgeEcho', 'fail');");
    served.webView->evaluateScript("setTimeout(function () { Vantoro.exec('BridgeEcho', 'report', ['after']); }, 0);");
    ASSERT_TRUE(pumpUntil([] { return echoLog.reports.size() == 2; }));
    EXPECT_EQ(echoLog.reports, (std::vector<std::string>{"by location", "after"}));
    EXPECT_EQ(served.webView->currentURL(), served.server.url("/page.html"));
}

}  // namespace
