#include "testkit/ServedPage.h"

#include "core/bridge/CommandRegistry.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/script/ScriptText.h"
#include "testkit/GtkTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using tolbin::test::pumpUntil;

namespace {

constexpr int kCalls = 200;

// Answers every echo with an event carrying the call's index; tick answers nothing and is
// always the same address; report hands back what the page received.
struct EchoLog {
    std::vector<std::string> calls;
    std::vector<std::string> reports;
};
EchoLog echoLog;

class BridgeEcho : public VantoroCommand {
public:
    void echo(const Arguments& arguments, const Options& options) {
        const int index = options.values ? options.values->value("index", -1) : -1;
        echoLog.calls.push_back("echo " + arguments.at(0) + " " + std::to_string(index));
        webView()->injectJS(platform::EventScript("vantoro.test.echo").field("index", std::stoi(arguments.at(0))));
    }
    void tick(const Arguments&, const Options&) { echoLog.calls.push_back("tick"); }
    void report(const Arguments& arguments, const Options&) { echoLog.reports.push_back(arguments.at(0)); }
};

// The calls leave in a burst from an inline script, while the page is still loading; every
// other call is the very same address as the one before it.
const char* kPage = R"HTML(<html><head><script src="/vantoro.js"></script></head><body><script>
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

TEST(BridgeE2E, BurstOfCallsIsDispatchedOnceInOrderAndEveryAnswerArrivesInOrder) {
    ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
    CommandRegistry::registerClass<BridgeEcho>(
        "BridgeEcho", {{"echo", &BridgeEcho::echo}, {"tick", &BridgeEcho::tick}, {"report", &BridgeEcho::report}});

    ServedPage served("bridge", kPage);
    const auto& webView = served.webView;
    served.load();
    ASSERT_TRUE(pumpUntil([] { return !echoLog.reports.empty(); })) << echoLog.calls.size() << " calls arrived";

    // One more call through the queue, so that a late duplicate would be seen.
    webView->evaluateScript("Vantoro.exec('BridgeEcho', 'report', ['end']);");
    ASSERT_TRUE(pumpUntil([] { return echoLog.reports.size() == 2; }));

    std::vector<std::string> expectedCalls;
    std::string expectedReport;
    for (int i = 0; i < kCalls; ++i) {
        expectedCalls.push_back("echo " + std::to_string(i) + " " + std::to_string(i));
        expectedCalls.insert(expectedCalls.end(), {"tick", "tick"});
        expectedReport += (i ? "," : "") + std::to_string(i);
    }
    EXPECT_EQ(echoLog.calls, expectedCalls);
    EXPECT_EQ(echoLog.reports, (std::vector<std::string>{expectedReport, "end"}));
    EXPECT_EQ(webView->currentURL(), served.server.url("/page.html")) << "bridge calls never leave the page";
}

}  // namespace
