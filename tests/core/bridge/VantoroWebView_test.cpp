#include "core/app/CoreCommands.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/ModuleRegistry.h"
#include "core/bridge/RemoteBlockPolicy.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/runtime/Notifications.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/LogCapture.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"
#include "testkit/TestBundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using platform::NavigationType;
using platform::RunLoop;
using nlohmann::json;

namespace {

// What the probe command saw, in call order, across all web views.
struct ProbeCall {
    const VantoroCommand* object;
    std::string method;
    std::vector<std::string> arguments;
    std::optional<json> options;
    const VantoroWebView* optionsWebView;  // not kept alive by the record
    json queueReady = nullptr;  // the page's Vantoro.queue.ready when the call ran, when a page is set
};
std::vector<ProbeCall> probeCalls;
std::optional<json> received(const Options& options) {
    return options.isNil() ? std::nullopt : std::optional<json>(options.values());
}
// The page the probe looks at when it runs, when a test gives one.
testkit::ScriptHarness* probePage = nullptr;

class BridgeProbe : public VantoroCommand {
public:
    void record(const Arguments& arguments, const Options& options) { note("record", arguments, options); }
    // Answers the page, as commands do.
    void answer(const Arguments& arguments, const Options& options) {
        note("answer", arguments, options);
        webView()->injectJS(platform::EventScript("vantoro.test.answer").field("text", arguments.at(0)));
    }
    void fail(const Arguments& arguments, const Options&) {
        if (arguments.at(0) == "text") throw std::runtime_error("disk full");
        throw 42;
    }

private:
    void note(const char* method, const Arguments& arguments, const Options& options) {
        const json ready = probePage ? probePage->global("Vantoro")["queue"]["ready"] : json(nullptr);
        probeCalls.push_back({this, method, arguments.values(), received(options), options.webView.lock().get(), ready});
    }
};

// Stands in for the device command's remote-page blocking.
struct DeviceSettings {
    bool block = false;
    std::vector<std::string> whiteList;
};
DeviceSettings deviceSettings;

class FakeDevice : public VantoroCommand, public RemoteBlockPolicy {
public:
    bool shouldBlock() const override { return deviceSettings.block; }
    std::vector<std::string> whiteList() const override { return deviceSettings.whiteList; }
    void closeRemoteSite(const Arguments& arguments, const Options& options) {
        probeCalls.push_back({this, "closeRemoteSite", arguments.values(), received(options), nullptr});
    }
    void closeTab(const Arguments& arguments, const Options& options) {
        probeCalls.push_back({this, "closeTab", arguments.values(), received(options), nullptr});
    }
};

int moduleSetups = 0;
class ProbeModule : public VantoroModule {
public:
    void setup(const std::shared_ptr<VantoroWebView>& webView) override {
        ++moduleSetups;
        setupWebView = webView.get();
    }
    VantoroWebView* setupWebView = nullptr;
};

struct RecordingDelegate : platform::WebViewDelegate {
    bool answer = true;
    std::vector<std::string> asked;
    std::vector<std::string> loadEvents;

    bool shouldStartLoad(platform::WebView&, const std::string& url, NavigationType) override {
        asked.push_back(url);
        return answer;
    }
    void didStartLoad(platform::WebView&) override { loadEvents.push_back("start"); }
    void didFinishLoad(platform::WebView&) override { loadEvents.push_back("finish"); }
    void didFailLoad(platform::WebView&, const std::string& error) override { loadEvents.push_back("fail " + error); }
};

// Runs everything queued for the main thread so far (posts from one thread run in order).
void drainMainQueue() {
    bool drained = false;
    RunLoop::post([&drained] { drained = true; });
    ASSERT_TRUE(RunLoop::pumpUntilRealTime([&drained] { return drained; }, 60));
}

std::vector<std::string> bridgeErrors(const testkit::LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) {
        if (line.find("BRIDGE ERROR") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

class VantoroWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        CommandRegistry::registerClass<BridgeProbe>(
            "BridgeProbe",
            {{"record", &BridgeProbe::record}, {"answer", &BridgeProbe::answer}, {"fail", &BridgeProbe::fail}});
        CommandRegistry::registerClass<FakeDevice>(
            "VantoroDevice", {{"closeRemoteSite", &FakeDevice::closeRemoteSite}, {"closeTab", &FakeDevice::closeTab}});
        registerCoreCommands();
        probeCalls.clear();
        deviceSettings = {};
        webView = VantoroWebView::create();
        webView->setDelegate(&userDelegate);
    }

    void TearDown() override {
        setLocalServerPort(58888);
        probeCalls.clear();
        probePage = nullptr;
    }

    platform::HeadlessWebEngine& engine() { return *webView->headless(); }
    const std::vector<std::string>& scripts() { return engine().evaluatedScripts(); }
    bool navigate(const std::string& url) { return engine().simulateNavigation(url); }
    bool postToBridge(const std::string& text) {
        return engine().simulateScriptMessage(VantoroWebView::kBridgeMessageHandler, text);
    }
    // Every script the web view evaluates from now on runs in the page.
    void runScriptsIn(testkit::ScriptHarness& page) {
        engine().setScriptSink([&page](const std::string& script) { page.evaluate(script); });
    }

    testkit::TempDocuments documents;
    testkit::LogCapture log;
    RecordingDelegate userDelegate;
    std::shared_ptr<VantoroWebView> webView;
};

// Navigation decision

TEST_F(VantoroWebViewTest, RemoteBlockingDecidesBeforeTheHostsDelegate) {
    struct Case {
        const char* what;
        bool block;
        std::vector<std::string> whiteList;
        std::string url;
        bool allowed;
        bool askedDelegate;
        bool blockedEvent;
    };
    const Case cases[] = {
        {"about:blank never asks", true, {}, "about:blank", true, false, false},
        {"local server", true, {}, "http://localhost:58888/app/1.0/index.html", false, true, false},
        {"local server root", true, {}, "http://localhost:58888", false, true, false},
        {"user info naming the local server", true, {}, "http://localhost:58888@evil.example/", false, false, true},
        {"host that begins like the local server", true, {}, "http://localhost:58888.evil.example/", false, false, true},
        {"other port", true, {}, "http://localhost:5888/", false, false, true},
        {"https is not the local server", true, {}, "https://localhost:58888/", false, false, true},
        {"white-listed host", true, {"good.example"}, "http://good.example/page?x=1", true, false, false},
        {"white list is exact about the port", true, {"good.example"}, "http://good.example:8080/", false, false, true},
        {"white-listed host and port", true, {"good.example:8080"}, "http://good.example:8080/a", true, false, false},
        {"white list is exact about case", true, {"good.example"}, "http://Good.example/", false, false, true},
        {"white list is not a suffix match", true, {"good.example"}, "http://evil.good.example/", false, false, true},
        {"address without ://", true, {""}, "mailto:someone@good.example", false, false, true},
        {"blocking off leaves it to the delegate", false, {}, "http://evil.example/", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        deviceSettings = {c.block, c.whiteList};
        userDelegate = {};
        userDelegate.answer = false;
        testkit::ScriptHarness page;
        engine().setScriptSink([&page](const std::string& script) { page.evaluate(script); });

        EXPECT_EQ(navigate(c.url), c.allowed);
        drainMainQueue();
        EXPECT_EQ(!userDelegate.asked.empty(), c.askedDelegate);
        ASSERT_EQ(page.events().size(), c.blockedEvent ? 1u : 0u);
        if (c.blockedEvent) {
            EXPECT_EQ(page.events()[0].name, "vantoro.device.remote.block");
            EXPECT_EQ(page.events()[0].fields, (json{{"success", true}, {"blocked", c.url}}));
        }
    }
}

TEST_F(VantoroWebViewTest, BlockedEventCarriesAnyAddressIntact) {
    deviceSettings.block = true;
    testkit::ScriptHarness page;
    engine().setScriptSink([&page](const std::string& script) { page.evaluate(script); });
    const std::string url = "http://evil.example/it's\\\"<x>\u2028';alert(1);'";
    EXPECT_FALSE(navigate(url));
    drainMainQueue();
    ASSERT_EQ(page.events().size(), 1u);
    EXPECT_EQ(page.events()[0].fields["blocked"], url);
    EXPECT_TRUE(page.logs().empty()) << page.logs().front();
}

TEST_F(VantoroWebViewTest, LocalServerPortIsASetting) {
    deviceSettings.block = true;
    setLocalServerPort(4321);
    EXPECT_TRUE(navigate("http://localhost:4321/a/b/index.html"));
    EXPECT_FALSE(navigate("http://localhost:58888/a/b/index.html"));
}

TEST_F(VantoroWebViewTest, WithoutDelegateEverythingElseIsAllowed) {
    webView->setDelegate(nullptr);
    EXPECT_TRUE(navigate("http://anywhere.example/"));
    EXPECT_EQ(webView->delegate(), nullptr);
}

TEST_F(VantoroWebViewTest, EveryNavigationIsLogged) {
    navigate("http://anywhere.example/x");
    EXPECT_TRUE(log.contains("~~~~ SHOULD File URL [http://anywhere.example/x]"));
}

TEST_F(VantoroWebViewTest, CompanionModeMarksThePage) {
    testkit::ScriptHarness page;
    runScriptsIn(page);
    navigate("http://anywhere.example/");
    EXPECT_TRUE(page.global("isOrvine").is_null());
    VantoroDelegate delegate;
    delegate.isWebContainer = true;
    navigate("http://anywhere.example/");
    EXPECT_EQ(page.global("isOrvine"), true);
    EXPECT_TRUE(page.logs().empty()) << page.logs().front();
}

TEST_F(VantoroWebViewTest, LoadEventsReachTheHostsDelegate) {
    engine().simulateLoadStarted();
    engine().simulateLoadFinished();
    engine().simulateLoadStarted();
    engine().simulateLoadFailed("unreachable");
    EXPECT_EQ(userDelegate.loadEvents, (std::vector<std::string>{"start", "finish", "start", "fail unreachable"}));
}

// Bridge calls

// A call the page navigates to and one it posts to the bridge's message handler take the
// same path: the same command call, the queue ready first, the same answer and log lines.
TEST_F(VantoroWebViewTest, BridgeCallRunsTheCommandWhicheverWayItArrives) {
    const std::string url = "vantoro://BridgeProbe.answer/one/t%C3%A9l?%7B%22k%22%3A%5B1%5D%7D";
    for (const bool byMessage : {false, true}) {
        SCOPED_TRACE(byMessage ? "by message" : "by navigation");
        probeCalls.clear();
        testkit::LogCapture caseLog;
        testkit::ScriptHarness page;
        probePage = &page;
        runScriptsIn(page);
        ASSERT_FALSE(page.evaluate("var Vantoro = {queue: {ready: false}}; var answers = [];"
                                   "document.addEventListener('vantoro.test.answer', function (e) {"
                                   "  answers.push([e.text, Vantoro.queue.ready]); });")
                         .threw);

        // A navigation is refused; a message is delivered.
        EXPECT_EQ(byMessage ? postToBridge(url) : navigate(url), byMessage);
        EXPECT_TRUE(userDelegate.asked.empty()) << "bridge calls never reach the host's delegate";
        ASSERT_EQ(probeCalls.size(), 1u);
        EXPECT_EQ(probeCalls[0].method, "answer");
        EXPECT_EQ(probeCalls[0].arguments, (std::vector<std::string>{"one", "t\xC3\xA9l"}));
        EXPECT_EQ(probeCalls[0].options, (json{{"k", {1}}}));
        EXPECT_EQ(probeCalls[0].optionsWebView, webView.get());
        EXPECT_EQ(probeCalls[0].queueReady, true) << "the queue is ready before the command runs";
        // The command is named; the page's arguments (a passcode, say) stay out of the log.
        EXPECT_EQ(caseLog.lines().front(), "~~~~ SHOULD File URL [vantoro://BridgeProbe.answer/...]");

        drainMainQueue();
        EXPECT_EQ(page.global("answers"), json::array({json::array({"one", true})}));
        EXPECT_TRUE(page.logs().empty()) << page.logs().front();
    }
}

// The companion browser, with a bookmarked https site, a bookmarked application whose site is
// plain http, and the payments page of the maker's services.
class CompanionCallersTest : public VantoroWebViewTest {
protected:
    void SetUp() override {
        VantoroWebViewTest::SetUp();
        delegate.isWebContainer = true;
        auto site = std::make_shared<Bookmark>();
        site->url = "https://shop.example/start";
        auto application = std::make_shared<Bookmark>();
        application->appconfig = std::make_shared<AppConfig>();
        application->appconfig->siteURL = "http://app.example/index.html";
        delegate.addBookmark(site);
        delegate.addBookmark(application);
    }

    // The commands that ran of a command call and a posted one, then a closeTab call.
    std::vector<std::string> methodsCalled() {
        probeCalls.clear();
        navigate("vantoro://BridgeProbe.record/1");
        postToBridge("vantoro://BridgeProbe.record/2");
        navigate("vantoro://VantoroDevice.closeTab");
        std::vector<std::string> methods;
        for (const auto& call : probeCalls) methods.push_back(call.method);
        return methods;
    }
    std::vector<std::string> methodsCalledFrom(const std::string& page) {
        webView->loadURL(page);
        return methodsCalled();
    }

    const testkit::TestBundle bundle{nlohmann::json{{"OrvineServicesRoot", "https://pay.example"}}};
    VantoroDelegate delegate;
    const std::vector<std::string> every{"record", "record", "closeTab"};
    const std::vector<std::string> closeOnly{"closeTab"};
};

// Trust goes by origin: scheme, host and port. A plain http bookmark also trusts its host's
// https origin, which its site may redirect to; an https bookmark trusts no plain http page.
TEST_F(CompanionCallersTest, ADocumentIsAnsweredOnlyOnTheOriginOfALocalPageABookmarkOrThePaymentsPage) {
    struct Case {
        std::string page;
        bool answered;
    };
    const std::vector<Case> cases = {
        {localRoot() + "/demo/1.0/index.html", true},
        {"http://localhost:1/", false},
        {"https://localhost:" + std::to_string(localServerPort()) + "/", false},
        {"http://127.0.0.1:" + std::to_string(localServerPort()) + "/", false},
        {"https://SHOP.example/other/page", true},
        {"https://shop.example:443/x", true},
        {"https://shop.example:8443/start", false},
        {"http://shop.example/start", false},
        {"http://app.example/", true},
        {"http://app.example:80/a", true},
        {"https://app.example/", true},
        {"http://app.example:8080/", false},
        {"https://app.example:8443/", false},
        {delegate.orvineAddresses().tapzenURL, true},
        {"https://pay.example:8443/", false},
        {"http://typed.example/", false},
        {"http://shop.example.evil.test/", false},
        {"about:blank", false},
        {"data:text/html,<p>x</p>", false},
    };
    for (const auto& c : cases) EXPECT_EQ(methodsCalledFrom(c.page), c.answered ? every : closeOnly) << c.page;

    delegate.isWebContainer = false;
    EXPECT_EQ(methodsCalledFrom("http://typed.example/"), every) << "the container mode answers every page";
}

// A call names neither its document nor its frame: it is answered only when the main frame's
// committed document and every document its frames were let load since are trusted. The address
// being loaded is no caller until it commits, whoever started the load.
TEST_F(CompanionCallersTest, ACallIsJudgedByTheCommittedDocumentAndTheFramesNotByTheAddressBeingLoaded) {
    const std::string allowed = "https://shop.example/a";
    const std::string foreign = "https://typed.example/";
    struct Moment {
        const char* what;
        std::function<void()> step;
        bool answered;
    };
    const std::vector<Moment> moments = {
        {"a foreign page shown", [&] { webView->loadURL(foreign); }, false},
        {"the container starts loading an allowed page",
         [&] {
             engine().holdCommits(true);
             webView->loadURL(allowed);
         },
         false},
        {"its load has started", [&] { engine().simulateLoadStarted(); }, false},
        {"it has committed", [&] { engine().simulateLoadCommitted(); }, true},
        {"it has finished", [&] { engine().simulateLoadFinished(); }, true},
        {"Back to the foreign page, still loading", [&] { webView->goBack(); }, false},
        {"the foreign page committed", [&] { engine().simulateLoadCommitted(); }, false},
        {"Forward to the allowed page, still loading", [&] { webView->goForward(); }, false},
        {"the allowed page committed", [&] { engine().simulateLoadCommitted(); }, true},
        {"the page starts its own navigation to the foreign page",
         [&] { engine().simulateNavigation(foreign); }, false},
        {"which commits", [&] { engine().simulateLoadCommitted(); }, false},
        {"the address field loads the allowed page again",
         [&] {
             webView->loadURL(allowed);
             engine().simulateLoadCommitted();
         },
         true},
        {"a frame of the same origin", [&] { engine().simulateFrameNavigation("https://shop.example/frame"); }, true},
        {"an about:blank frame", [&] { engine().simulateFrameNavigation("about:blank"); }, true},
        {"a srcdoc frame", [&] { engine().simulateFrameNavigation("about:srcdoc"); }, true},
        {"a frame of a foreign site", [&] { engine().simulateFrameNavigation("https://ads.example/frame"); }, false},
        {"the next committed document has no frames yet",
         [&] {
             webView->reload();
             engine().simulateLoadCommitted();
         },
         true},
        {"a frame on another port of the host",
         [&] { engine().simulateFrameNavigation("https://shop.example:8443/frame"); }, false},
        {"a page without frames again",
         [&] {
             webView->loadURL(allowed);
             engine().simulateLoadCommitted();
         },
         true},
        {"a frame of the plain http origin", [&] { engine().simulateFrameNavigation("http://shop.example/frame"); },
         false},
        {"a data: frame, whose origin is no one's",
         [&] {
             webView->loadURL(allowed);
             engine().simulateLoadCommitted();
             engine().simulateFrameNavigation("data:text/html,<script>1</script>");
         },
         false},
    };
    for (const auto& moment : moments) {
        moment.step();
        EXPECT_EQ(methodsCalled(), moment.answered ? every : closeOnly) << moment.what;
    }
}

// A navigation that brings no document leaves the page's possible callers as they were before
// it: the page that started it stays answered when trusted and refused when not.
TEST_F(CompanionCallersTest, ANavigationThatBringsNoDocumentLeavesThePagesCallersAsTheyWere) {
    const std::string files = "https://files.example/";
    struct Ending {
        const char* what;
        std::function<void()> navigateAndEnd;
    };
    const std::vector<Ending> endings = {
        {"to a 204 of another site",
         [&] {
             engine().simulateNavigation(files + "ping");
             engine().simulateNoDocument();
         }},
        {"to a download from another site",
         [&] {
             engine().simulateNavigation(files + "report.pdf");
             engine().simulateNoDocument();
         }},
        {"stopped by the page or the stop button",
         [&] {
             engine().simulateNavigation(files + "slow");
             webView->stopLoading();
         }},
        {"left for another that brings none",
         [&] {
             engine().simulateNavigation(files + "slow");
             engine().simulateNavigation(files + "ping");
             engine().simulateNoDocument();
         }},
        {"that fails",
         [&] {
             engine().simulateNavigation(files + "down");
             engine().simulateLoadFailed("Could not connect");
         }},
        {"of a frame to a 204 of another site",
         [&] {
             engine().simulateFrameNavigation(files + "ping");
             engine().simulateFrameNoDocument(files + "ping");
         }},
        {"of a frame to a download from another site",
         [&] {
             engine().simulateFrameNavigation(files + "report.pdf");
             engine().simulateFrameNoDocument(files + "report.pdf");
         }},
    };
    struct Page {
        std::string url;
        bool trusted;
    };
    const Page pages[] = {{"https://shop.example/a", true}, {"https://typed.example/", false}};
    engine().holdCommits(true);
    for (const auto& page : pages) {
        for (const auto& ending : endings) {
            webView->loadURL(page.url);
            engine().simulateLoadCommitted();
            ending.navigateAndEnd();
            EXPECT_EQ(methodsCalled(), page.trusted ? every : closeOnly) << page.url << ", then a navigation "
                                                                          << ending.what;
        }
    }
}

// Each navigation counts on its own: one that ends without a document takes nothing away from
// another that brought one from the same address, and one under way is a caller until it ends.
TEST_F(CompanionCallersTest, ANavigationThatBringsNoDocumentTakesAwayNoOtherNavigationsDocument) {
    const std::string trusted = "https://shop.example/a";
    const std::string foreign = "https://files.example/page";
    struct Moment {
        const char* what;
        std::function<void()> step;
        bool answered;
    };
    const std::vector<Moment> moments = {
        {"the bookmarked page",
         [&] {
             webView->loadURL(trusted);
             engine().simulateLoadCommitted();
         },
         true},
        {"a frame shows a page of another site", [&] { engine().simulateFrameNavigation(foreign); }, false},
        {"the page goes to the same address, which answers 204",
         [&] {
             engine().simulateNavigation(foreign);
             engine().simulateNoDocument();
         },
         false},
        {"another frame of that page gets a download",
         [&] {
             engine().simulateFrameNavigation(foreign);
             engine().simulateFrameNoDocument(foreign);
         },
         false},
        {"a new document of the bookmarked site",
         [&] {
             webView->reload();
             engine().simulateLoadCommitted();
         },
         true},
        {"a navigation to another site is under way", [&] { engine().simulateNavigation(foreign); }, false},
        {"it ends with a download", [&] { engine().simulateNoDocument(); }, true},
        {"the end of a navigation never let start", [&] { engine().simulateFrameNoDocument(foreign); }, true},
        {"a frame of another site again", [&] { engine().simulateFrameNavigation(foreign); }, false},
    };
    engine().holdCommits(true);
    for (const auto& moment : moments) {
        moment.step();
        EXPECT_EQ(methodsCalled(), moment.answered ? every : closeOnly) << moment.what;
    }
}

// The engine names the address an answer or a redirect comes from, never the navigation: a
// navigation that has shown a document keeps its count whatever comes later in it, one that ends
// without a document gives back every address it passed, and what cannot be placed is kept.
TEST_F(CompanionCallersTest, ANavigationGivesBackItsAddressesOnlyWhenKnownToHaveShownNothing) {
    const std::string page = "https://shop.example/a";
    const std::string moved = "https://jump.example/moved";
    const std::string again = "https://jump.example/again";
    const std::string file = "https://files.example/report.pdf";
    const std::string foreign = "https://typed.example/mp";
    struct Case {
        const char* what;
        std::function<void()> steps;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"a foreign frame answered with a page, then with a part no page shows",
         [&] {
             engine().simulateFrameNavigation(foreign);
             engine().simulateFrameDocument(foreign);
             engine().simulateFrameNoDocument(foreign);
         },
         false},
        {"the same with every later part a download",
         [&] {
             engine().simulateFrameNavigation(foreign);
             engine().simulateFrameDocument(foreign);
             for (int part = 0; part < 3; ++part) engine().simulateFrameNoDocument(foreign);
         },
         false},
        {"two foreign frames of one address, one shown, then an answer of either with no document",
         [&] {
             engine().simulateFrameNavigation(foreign);
             engine().simulateFrameNavigation(foreign);
             engine().simulateFrameDocument(foreign);
             engine().simulateFrameNoDocument(foreign);
             engine().simulateFrameNoDocument(foreign);
         },
         false},
        {"a foreign page shown, then stopped", [&] {
             engine().simulateNavigation(foreign);
             engine().simulateLoadCommitted();
             webView->stopLoading();
         },
         false},
        {"the page through a foreign 302 to a foreign download",
         [&] {
             engine().simulateNavigation(moved);
             engine().simulateRedirect(file);
             engine().simulateNoDocument();
         },
         true},
        {"the page through two foreign redirects to an allowed 204",
         [&] {
             engine().simulateNavigation(moved);
             engine().simulateRedirect(again);
             engine().simulateRedirect("https://shop.example/ping");
             engine().simulateNoDocument();
         },
         true},
        {"the page through a foreign 307, then stopped",
         [&] {
             engine().simulateNavigation(moved);
             engine().simulateRedirect(file);
             webView->stopLoading();
         },
         true},
        {"a frame through a foreign 302 to a foreign download",
         [&] {
             engine().simulateFrameNavigation(moved);
             engine().simulateFrameRedirect(file);
             engine().simulateFrameNoDocument(file);
         },
         true},
        {"a frame through two foreign redirects to an allowed 204",
         [&] {
             engine().simulateFrameNavigation(moved);
             engine().simulateFrameRedirect(again);
             engine().simulateFrameRedirect("https://shop.example/ping");
             engine().simulateFrameNoDocument("https://shop.example/ping");
         },
         true},
        {"a frame through a foreign 302 to a foreign page",
         [&] {
             engine().simulateFrameNavigation(moved);
             engine().simulateFrameRedirect(foreign);
             engine().simulateFrameDocument(foreign);
         },
         false},
        {"a frame through an allowed 302 to a foreign page that later sends a download",
         [&] {
             engine().simulateFrameNavigation("https://shop.example/moved");
             engine().simulateFrameRedirect(foreign);
             engine().simulateFrameDocument(foreign);
             engine().simulateFrameNoDocument(foreign);
         },
         false},
        {"a foreign frame redirected to a bridge call",
         [&] {
             engine().simulateFrameNavigation(moved);
             probeCalls.clear();
             engine().simulateFrameRedirect("vantoro://BridgeProbe.record/redirected");
             EXPECT_TRUE(probeCalls.empty()) << "the redirect's call was answered";
         },
         true},
        {"a redirect once more navigations were started than are kept open",
         [&] {
             engine().simulateFrameNavigation("https://shop.example/moved");
             for (std::size_t frame = 0; frame < platform::OpenNavigations::kMostOpen; ++frame) {
                 engine().simulateFrameNavigation("https://shop.example/f");
                 engine().simulateFrameDocument("https://shop.example/f");
             }
             engine().simulateFrameNavigation(foreign);
             engine().simulateFrameRedirect("https://shop.example/ping");
             engine().simulateFrameDocument(foreign);
         },
         false},
        {"a redirect while two frames wait, which no one can place",
         [&] {
             engine().simulateFrameNavigation(moved);
             engine().simulateFrameNavigation(again);
             engine().simulateFrameRedirect(file);
             engine().simulateFrameNoDocument(file);
             engine().simulateFrameNoDocument(again);
         },
         false},
    };
    engine().holdCommits(true);
    for (const auto& c : cases) {
        webView->loadURL(page);
        engine().simulateLoadCommitted();
        c.steps();
        EXPECT_EQ(methodsCalled(), c.answered ? every : closeOnly) << c.what;
        if (!c.answered) continue;
        // Still refused: a foreign frame after the chain's end.
        engine().simulateFrameNavigation(foreign);
        engine().simulateFrameDocument(foreign);
        EXPECT_EQ(methodsCalled(), closeOnly) << c.what << ", then a foreign frame";
    }
}

TEST_F(CompanionCallersTest, RefusedCallsAreLoggedOnceADocumentNamingItsOrigin) {
    testkit::LogCapture caseLog;
    methodsCalledFrom("http://typed.example/");
    methodsCalledFrom("http://typed.example/");
    methodsCalledFrom("http://other.example:8080/x");
    methodsCalledFrom("about:blank");
    std::vector<std::string> refusals;
    for (const auto& line : caseLog.lines()) {
        if (line.find("BRIDGE REFUSED") != std::string::npos) refusals.push_back(line);
    }
    ASSERT_EQ(refusals.size(), 3u) << "once a document";
    EXPECT_NE(refusals[0].find("a document of 'http://typed.example:80'"), std::string::npos) << refusals[0];
    EXPECT_NE(refusals[1].find("a document of 'http://other.example:8080'"), std::string::npos) << refusals[1];
    EXPECT_NE(refusals[2].find("a document of 'about:'"), std::string::npos) << refusals[2];
}

TEST_F(VantoroWebViewTest, OnlyBridgeAddressesPostedToTheBridgeRun) {
    EXPECT_FALSE(engine().simulateScriptMessage("other", "vantoro://BridgeProbe.record/x"))
        << "the web view has no handler by that name";
    EXPECT_TRUE(postToBridge("http://localhost:58888/vantoro://BridgeProbe.record/x"));
    EXPECT_TRUE(postToBridge("Vantoro://BridgeProbe.record/x"));
    EXPECT_TRUE(postToBridge(""));
    EXPECT_TRUE(probeCalls.empty());
    EXPECT_TRUE(scripts().empty()) << "nothing is taken, so the queue is not made ready";
    EXPECT_TRUE(userDelegate.asked.empty()) << "a message is no navigation";
    EXPECT_EQ(bridgeErrors(log).size(), 3u);
}

// A failing command would otherwise unwind into the engine's callback and end the process.
TEST_F(VantoroWebViewTest, ExceptionFromACommandIsLoggedAndTheBridgeGoesOn) {
    const std::string failed = "BRIDGE ERROR *** Class method 'fail:withDict:' of class 'BridgeProbe' failed: ";
    struct Case {
        std::string url;
        std::string error;
    };
    const Case cases[] = {
        {"vantoro://BridgeProbe.fail/text", failed + "disk full"},
        {"vantoro://BridgeProbe.fail/other", failed + "unknown exception"},
    };
    testkit::ScriptHarness page;
    runScriptsIn(page);
    ASSERT_FALSE(page.evaluate("var Vantoro = {queue: {ready: false}};").threw);
    for (const auto& c : cases) {
        for (const bool byMessage : {false, true}) {
            SCOPED_TRACE(c.url + (byMessage ? " by message" : " by navigation"));
            testkit::LogCapture quiet(0);  // logged even with the debug log off
            ASSERT_FALSE(page.evaluate("Vantoro.queue.ready = false;").threw);
            EXPECT_EQ(byMessage ? postToBridge(c.url) : navigate(c.url), byMessage);
            EXPECT_EQ(bridgeErrors(quiet), std::vector<std::string>{c.error});
            EXPECT_EQ(page.global("Vantoro")["queue"]["ready"], true) << "the page's queue goes on";
        }
    }
    navigate("vantoro://BridgeProbe.record/after");
    ASSERT_EQ(probeCalls.size(), 1u);
    EXPECT_EQ(probeCalls[0].arguments, std::vector<std::string>{"after"});
}

TEST_F(VantoroWebViewTest, BridgeCallWithoutOptionsGetsNilOptions) {
    navigate("vantoro://BridgeProbe.record/");
    ASSERT_EQ(probeCalls.size(), 1u);
    EXPECT_EQ(probeCalls[0].arguments, (std::vector<std::string>{""}));
    EXPECT_FALSE(probeCalls[0].options.has_value());
    EXPECT_EQ(probeCalls[0].optionsWebView, nullptr);
}

TEST_F(VantoroWebViewTest, EmptyOptionsHoldOnlyTheWebView) {
    navigate("vantoro://BridgeProbe.record/?%7B%7D");
    ASSERT_EQ(probeCalls.size(), 1u);
    EXPECT_EQ(probeCalls[0].arguments, (std::vector<std::string>{""}));
    EXPECT_EQ(probeCalls[0].options, json::object());
    EXPECT_EQ(probeCalls[0].optionsWebView, webView.get());
}

TEST_F(VantoroWebViewTest, SchemeIsCaseSensitive) {
    EXPECT_TRUE(navigate("Vantoro://BridgeProbe.record/x"));
    EXPECT_TRUE(probeCalls.empty());
    EXPECT_EQ(userDelegate.asked, (std::vector<std::string>{"Vantoro://BridgeProbe.record/x"}));
}

TEST_F(VantoroWebViewTest, CommandObjectsAreReusedPerWebViewOnly) {
    const auto other = VantoroWebView::create();
    navigate("vantoro://BridgeProbe.record/1");
    navigate("vantoro://BridgeProbe.record/2");
    other->headless()->simulateNavigation("vantoro://BridgeProbe.record/3");
    ASSERT_EQ(probeCalls.size(), 3u);
    EXPECT_EQ(probeCalls[0].object, probeCalls[1].object);
    EXPECT_NE(probeCalls[0].object, probeCalls[2].object);
    EXPECT_EQ(webView->getCommandInstance("BridgeProbe").get(), probeCalls[0].object);
    EXPECT_EQ(other->getCommandInstance("BridgeProbe").get(), probeCalls[2].object);
    EXPECT_EQ(webView->getCommandInstance("BridgeProbe")->webView(), webView);
    EXPECT_EQ(other->getCommandInstance("BridgeProbe")->webView(), other);
}

TEST_F(VantoroWebViewTest, UnknownClassesAndMethodsLogAndRunNothing) {
    struct Case {
        const char* url;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"vantoro://NoSuchCommand.run/x",
         {"BRIDGE ERROR *** Class 'NoSuchCommand' not defined.",
          "BRIDGE ERROR *** Class method 'run:withDict:' not defined in class 'NoSuchCommand'."}},
        {"vantoro://BridgeProbe.missing/x",
         {"BRIDGE ERROR *** Class method 'missing:withDict:' not defined in class 'BridgeProbe'."}},
        {"vantoro://BridgeProbe/x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        testkit::LogCapture caseLog;
        EXPECT_FALSE(navigate(c.url));
        EXPECT_EQ(bridgeErrors(caseLog), c.errors);
        EXPECT_TRUE(probeCalls.empty());
        EXPECT_TRUE(userDelegate.asked.empty());
    }
    EXPECT_FALSE(webView->execute(InvokedCommand::newFromUrl("vantoro://nodot/x")));
    EXPECT_TRUE(webView->execute(InvokedCommand::newFromUrl("vantoro://NoSuchCommand.run/x")));
}

TEST_F(VantoroWebViewTest, RegisteredObjectAnswersUnderItsNameWithItsOwnMethods) {
    auto plugin = std::make_shared<BridgeProbe>();
    plugin->initWithWebView(webView);
    webView->registerCommand(plugin, "com.example.plugin");
    navigate("vantoro://com.example.plugin.record/x");
    ASSERT_EQ(probeCalls.size(), 1u);
    EXPECT_EQ(probeCalls[0].object, plugin.get());

    auto replacement = std::make_shared<BridgeProbe>();
    webView->registerCommand(replacement, "com.example.plugin");
    EXPECT_EQ(webView->getCommandInstance("com.example.plugin"), replacement);
}

TEST_F(VantoroWebViewTest, CommandsDoNotKeepTheirWebViewAlive) {
    const auto probe = webView->getCommandInstance("BridgeProbe");
    webView.reset();
    EXPECT_EQ(probe->webView(), nullptr);
}

TEST_F(VantoroWebViewTest, DebugCommandWritesLevelAndMessage) {
    struct Case {
        const char* url;
        std::string line;
    };
    const Case cases[] = {
        {"vantoro://VantoroDebug.log/hello%20world", "[INFO] hello world"},
        {"vantoro://VantoroDebug.log/hello/WARN/", "[WARN] hello"},
        {"vantoro://VantoroDebug.log/caf%C3%A9/ERROR?%7B%7D", "[ERROR] caf\xC3\xA9"},
        {"vantoro://VantoroDebug.log", "[INFO] "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        testkit::LogCapture caseLog;
        navigate(c.url);
        EXPECT_EQ(caseLog.lines().back(), c.line);
    }
    testkit::LogCapture quiet(0);
    navigate("vantoro://VantoroDebug.log/unseen");
    EXPECT_TRUE(quiet.lines().empty());
}

// Scripts

TEST_F(VantoroWebViewTest, InjectedScriptsKeepTheOrderOfEachThread) {
    constexpr int kPerThread = 500;
    auto inject = [this](const std::string& prefix) {
        for (int i = 0; i < kPerThread; ++i) webView->injectJS(prefix + std::to_string(i));
    };
    std::thread first(inject, "a");
    std::thread second(inject, "b");
    first.join();
    second.join();
    EXPECT_TRUE(scripts().empty()) << "injectJS only queues";
    drainMainQueue();

    ASSERT_EQ(scripts().size(), 2u * kPerThread);
    for (const std::string prefix : {"a", "b"}) {
        std::vector<std::string> seen;
        std::copy_if(scripts().begin(), scripts().end(), std::back_inserter(seen),
                     [&prefix](const std::string& script) { return script.starts_with(prefix); });
        std::vector<std::string> expected;
        for (int i = 0; i < kPerThread; ++i) expected.push_back(prefix + std::to_string(i));
        EXPECT_EQ(seen, expected) << prefix;
    }
}

TEST_F(VantoroWebViewTest, ScriptsQueuedForAWebViewThatWentAreDropped) {
    webView->injectJS("late");
    webView.reset();
    drainMainQueue();  // must not touch the freed web view
}

// Keyboard

TEST_F(VantoroWebViewTest, KeyboardEventsReachTheVisiblePageOnly) {
    testkit::ScriptHarness page;
    engine().setScriptSink([&page](const std::string& script) { page.evaluate(script); });
    platform::Keyboard::show();
    platform::Keyboard::hide();
    webView->setHidden(true);
    platform::Keyboard::show();
    platform::Keyboard::hide();
    drainMainQueue();
    ASSERT_EQ(page.events().size(), 2u);
    EXPECT_EQ(page.events()[0].name, "vantoro.device.keyboard.show");
    EXPECT_EQ(page.events()[1].name, "vantoro.device.keyboard.hide");
    EXPECT_EQ(page.events()[0].fields, json::object());

    webView->setHidden(false);
    webView->unregisterKeyboardListener();
    platform::Keyboard::show();
    drainMainQueue();
    EXPECT_EQ(page.events().size(), 2u);
}

TEST_F(VantoroWebViewTest, GoneWebViewStopsListening) {
    webView.reset();
    platform::Keyboard::show();  // would reach freed memory if the observer stayed
    drainMainQueue();
}

// Application runs

TEST_F(VantoroWebViewTest, RunAppAndFoldersFollowTheConfiguration) {
    webView->runApp();
    EXPECT_TRUE(engine().loadedURLs().empty());
    EXPECT_EQ(webView->webRoot(), "");
    EXPECT_EQ(webView->baseDirectory(), "");
    EXPECT_EQ(webView->appDirectory(), "");

    auto config = std::make_shared<AppConfig>();
    config->appName = "demo";
    config->relName = "1.0";
    config->baseDirectory = "/data/demo/1.0";
    config->appDirectory = "/cache/demo/1.0";
    webView->setConfig(config);
    webView->runApp();
    setLocalServerPort(4321);
    webView->runApp();
    EXPECT_EQ(engine().loadedURLs(), (std::vector<std::string>{"http://localhost:58888/demo/1.0/index.html",
                                                                "http://localhost:4321/demo/1.0/index.html"}));
    EXPECT_EQ(webView->webRoot(), "http://localhost:4321/demo/1.0");
    EXPECT_EQ(webView->baseDirectory(), "/data/demo/1.0");
    EXPECT_EQ(webView->appDirectory(), "/cache/demo/1.0");
}

TEST_F(VantoroWebViewTest, PageIsToldTheWebRootTheWebViewReports) {
    auto config = std::make_shared<AppConfig>();
    config->appName = "demo";
    config->relName = "2.1";
    webView->setConfig(config);
    setLocalServerPort(4321);
    testkit::ScriptHarness page;
    runScriptsIn(page);
    ASSERT_FALSE(page.evaluate("var Vantoro = {};").threw);
    engine().simulateLoadFinished();
    EXPECT_EQ(webView->webRoot(), "http://localhost:4321/demo/2.1");
    EXPECT_EQ(page.global("Vantoro")["webRoot"], webView->webRoot() + "/");
}

TEST_F(VantoroWebViewTest, ConfigCanBeReplacedWhileOtherThreadsReadIt) {
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            const auto config = webView->config();
            if (config) {
                ASSERT_EQ(config->appName.size(), 4u);
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        auto config = std::make_shared<AppConfig>();
        config->appName = i % 2 ? "odd_" : "even";
        webView->setConfig(config);
    }
    stop = true;
    reader.join();
}

TEST_F(VantoroWebViewTest, ClearAppLeavesThePageAndStopsCommandsInOrder) {
    webView->clearApp();
    EXPECT_EQ(engine().loadedURLs(), (std::vector<std::string>{"about:blank"}));
    EXPECT_EQ(bridgeErrors(log), (std::vector<std::string>{
                                     "BRIDGE ERROR *** Class 'VantoroPlayer' not defined.",
                                     "BRIDGE ERROR *** Class method 'stop:withDict:' not defined in class 'VantoroPlayer'.",
                                     "BRIDGE ERROR *** Class 'VantoroNotification' not defined.",
                                     "BRIDGE ERROR *** Class method 'closeRichPushViewer:withDict:' not defined in class 'VantoroNotification'.",
                                     "BRIDGE ERROR *** Class 'VantoroCanvas' not defined.",
                                     "BRIDGE ERROR *** Class method 'reset:withDict:' not defined in class 'VantoroCanvas'.",
                                 }));
    ASSERT_EQ(probeCalls.size(), 1u);
    EXPECT_EQ(probeCalls[0].method, "closeRemoteSite");
    EXPECT_TRUE(probeCalls[0].arguments.empty());
    EXPECT_FALSE(probeCalls[0].options.has_value());
}

class FakeAnalytics : public VantoroCommand {
public:
    void logPageEvent(const Arguments& arguments, const Options& options) {
        probeCalls.push_back({this, "logPageEvent", arguments.values(), received(options), options.webView.lock().get()});
    }
};

TEST_F(VantoroWebViewTest, PageEventsGoToTheAnalyticsCommand) {
    webView->autoLogEvent("/device/start.event", std::nullopt);
    EXPECT_TRUE(log.contains("BRIDGE ERROR *** Class 'VantoroAnalytics' not defined."));

    CommandRegistry::registerClass<FakeAnalytics>("VantoroAnalytics", {{"logPageEvent", &FakeAnalytics::logPageEvent}});
    webView->autoLogEvent("/device/start.event", std::nullopt);
    webView->autoLogEvent("/notification/push/interact.event", "id=7");
    ASSERT_EQ(probeCalls.size(), 2u);
    EXPECT_EQ(probeCalls[0].arguments,
              (std::vector<std::string>{"/device/start.event", "-", "200", "GET", "0", "index.html"}));
    EXPECT_EQ(probeCalls[1].arguments,
              (std::vector<std::string>{"/notification/push/interact.event", "id=7", "200", "GET", "0", "index.html"}));
    EXPECT_EQ(probeCalls[0].options, json::object());
}

// Modules

TEST_F(VantoroWebViewTest, ModulesNamedByTheBundleAreSetUpOncePerWebView) {
    ModuleRegistry::registerClass<ProbeModule>("ProbeModule");
    const auto bundle = documents.root() / "bundle";
    ASSERT_TRUE(platform::Files::writeAtomic(bundle / "Info.json",
                                             R"({"modules": ["ProbeModule", "", null, 3, "MissingModule"]})"));
    platform::Bundle::setMainResources(bundle);
    moduleSetups = 0;

    const auto first = VantoroWebView::create();
    const auto second = VantoroWebView::create();
    EXPECT_EQ(moduleSetups, 2);
    const auto module = std::dynamic_pointer_cast<ProbeModule>(first->getModuleInstance("ProbeModule"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->setupWebView, first.get());
    EXPECT_NE(second->getModuleInstance("ProbeModule"), module);
    EXPECT_EQ(first->getModuleInstance("MissingModule"), nullptr);
    EXPECT_EQ(first->getModuleInstance(""), nullptr);
}

}  // namespace
