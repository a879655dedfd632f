/*
 * Drives a real WebView in a GTK window end to end, checking what reaches the view's delegate as
 * pages load, run scripts and talk back. A page answers the test by navigating to the bridge
 * scheme. The recording delegate refuses that scheme, so each answer shows up as a navigation
 * request while the page stays in place, and readBack builds on this to read any script value.
 * Each test loads its page through loadPage, which demands exactly a start and a finish, so the
 * delegate is reset with delegate = {} before every later load. HTTP cases use a local server with
 * canned replies or replies it holds back.
 */
#include "platform/runtime/Log.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RefusedAddress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <fstream>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::NavigationType;
using platform::WebView;
using tolbin::test::pumpUntil;
using tolbin::test::webKitDownload;

namespace {

// Base address of every page that page() builds. A currentURL equal to it shows that the page was
// never left.
constexpr const char* kBase = "http://localhost/";

// Refuses bridge calls and any address holding "refused"; records everything it hears.
struct BridgeDelegate : platform::WebViewDelegate {
    // Every address the view asked about, with its navigation type, in asking order. Refused
    // bridge calls and read-backs are included.
    std::vector<std::pair<std::string, NavigationType>> asked;
    std::vector<std::string> events;

    // The request is recorded before the decision, so refused requests count too. A refusal adds
    // no start, finish or fail event.
    bool shouldStartLoad(WebView&, const std::string& url, NavigationType type) override {
        asked.emplace_back(url, type);
        return !url.starts_with("vantoro:") && url.find("refused") == std::string::npos;
    }
    void didStartLoad(WebView&) override { events.push_back("start"); }
    void didFinishLoad(WebView&) override { events.push_back("finish"); }
    void didFailLoad(WebView&, const std::string&) override { events.push_back("fail"); }
    // One entry per address passed by a navigation that ended without a document, in the order the
    // view reports them.
    void didEndWithoutDocument(WebView&, const std::string& url) override { ended.push_back(url); }
    std::vector<std::string> ended;
    void didReceiveScriptMessage(WebView&, const std::string& handler, const std::string& text) override {
        messages.push_back(handler + ":" + text);
    }
    std::vector<std::string> messages;

    // The bridge-scheme addresses among all requests, in asking order. The burst test compares
    // them one by one.
    std::vector<std::string> bridgeCalls() const {
        std::vector<std::string> calls;
        for (const auto& [url, type] : asked) {
            if (url.starts_with("vantoro:")) calls.push_back(url);
        }
        return calls;
    }
    // True once a request for exactly this address was seen, whatever its type and whether it was
    // refused.
    bool asks(const std::string& url) const {
        return std::any_of(asked.begin(), asked.end(), [&](const auto& entry) { return entry.first == url; });
    }
};

// The page's way to send one bridge call through its own hidden iframe.
constexpr const char* kCallThroughFrame =
    "function callThroughFrame(url) {"
    "  var f = document.createElement('iframe'); f.style.display = 'none'; f.src = url;"
    "  document.documentElement.appendChild(f); f.parentNode.removeChild(f);"
    "}";

// Builds a page with an output paragraph, a link to a refused address and callThroughFrame, then
// runs onload after the document has loaded. onload is pasted in as script text, so it must be
// valid JavaScript.
std::string page(const std::string& onload) {
    return std::string("<html><body><p id='out'></p><a id='link' href='http://localhost/refused-link'>x</a><script>") +
           kCallThroughFrame + "window.onload = function() {" + onload + "};</script></body></html>";
}

// The web processes this test program runs: WebKit starts them as its children.
int webProcessCount() {
    // Reads /proc/<pid>/stat for each entry: the pid, the command name in parentheses, the state,
    // then the parent's pid. Entries that are not processes fail to open, so extraction fails and
    // they are skipped. The name is matched as a prefix because the kernel shortens command names.
    int count = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string pid, name, state;
        pid_t parent = 0;
        if (stat >> pid >> name >> state >> parent && parent == getpid() && name.starts_with("(WebKitWebProc")) ++count;
    }
    closedir(proc);
    return count;
}

// The address carried by the i-th call of a burst, built the same way the burst pages build it.
std::string burstCall(int index) { return "vantoro://X.y/a/b/" + std::to_string(index) + "?%7B%7D"; }

class WebViewE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display, startGtk fails and the test ends here in SetUp.
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        window = std::make_unique<platform::ui::Window>("web view", 800, 600);
        auto root = platform::ui::View::create();
        window->setRootView(root);
        webView = WebView::create({0, 0, 800, 600});
        // The delegate is a fixture member. Its address stays the same when delegate = {} resets
        // its contents, so it never needs to be set again.
        webView->setDelegate(&delegate);
        root->addSubview(webView);
        window->show();
    }

    // The root view and the window also hold the web view, so its delegate pointer is cleared
    // before the fixture's delegate member is destroyed.
    void TearDown() override { webView->setDelegate(nullptr); }

    void loadPage(const std::string& onload = "") {
        webView->loadHTML(page(onload), kBase);
        // Waits for the first event after start (a finish or a fail), then demands exactly start
        // and finish. If events is not empty beforehand, this comparison fails.
        ASSERT_TRUE(pumpUntil([&] { return !delegate.events.empty() && delegate.events.back() != "start"; }));
        ASSERT_EQ(delegate.events, (std::vector<std::string>{"start", "finish"}));
    }

    // Evaluates a script expression in the page and returns its text, sent back over the bridge.
    std::string readBack(const std::string& expression) {
        // Only requests asked after this point count, so an earlier read-back of the same value
        // cannot answer this one.
        const size_t before = delegate.asked.size();
        // encodeURIComponent keeps the value inside one path segment. The read-back address is
        // refused like any bridge call, so the page stays.
        webView->evaluateScript("callThroughFrame('vantoro://readback/' + encodeURIComponent(" + expression + "));");
        const std::string prefix = "vantoro://readback/";
        std::string found;
        // Keeps the last matching request. An expression whose text is empty leaves found empty,
        // so the wait runs until pumpUntil gives up and the result is empty.
        pumpUntil([&] {
            for (size_t i = before; i < delegate.asked.size(); ++i) {
                if (delegate.asked[i].first.starts_with(prefix)) found = delegate.asked[i].first.substr(prefix.size());
            }
            return !found.empty();
        });
        // Undoes the percent-encoding. A NULL result from GLib becomes the empty text.
        char* text = g_uri_unescape_string(found.c_str(), nullptr);
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }

    BridgeDelegate delegate;
    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<WebView> webView;
};

TEST_F(WebViewE2E, LoadHTMLAsksForItsBaseAndFinishes) {
    loadPage();
    ASSERT_FALSE(delegate.asked.empty());
    // The first request is the base address itself, of type Other, since no link or form started
    // it.
    EXPECT_EQ(delegate.asked.front(), std::make_pair(std::string(kBase), NavigationType::Other));
    EXPECT_EQ(webView->currentURL(), kBase);
}

// Every bridge call of a burst reaches the delegate once, in order, when each call has its
// own iframe, or when main-frame calls are paced by the task queue. (Main-frame calls
// made in one synchronous run are merged by WebKit: only the last one arrives.)
TEST_F(WebViewE2E, EveryCallOfABurstReachesTheDelegateOnceInOrder) {
    struct Case {
        const char* how;
        std::string onload;
    };
    // Both cases end with a done call, so seeing done means the 200 calls before it have all been
    // asked.
    const Case cases[] = {
        {"an iframe per call",
         "for (var i = 0; i < 200; i++) callThroughFrame('vantoro://X.y/a/b/' + i + '?%7B%7D');"
         "callThroughFrame('vantoro://done');"},
        {"main frame, one call per task",
         "var i = 0;"
         "(function next() {"
         "  if (i == 200) { location.href = 'vantoro://done'; return; }"
         "  location.href = 'vantoro://X.y/a/b/' + (i++) + '?%7B%7D';"
         "  setTimeout(next, 0);"
         "})();"},
    };
    // Expected order: calls 0 to 199, then done.
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) expected.push_back(burstCall(i));
    expected.push_back("vantoro://done");

    for (const auto& c : cases) {
        // Clears the previous case's requests and events, so loadPage sees only this load's start
        // and finish.
        delegate = {};
        loadPage(c.onload);
        ASSERT_TRUE(pumpUntil([&] { return delegate.asks("vantoro://done"); })) << c.how;
        // One more round trip, so that a late duplicate would be seen.
        EXPECT_EQ(readBack("'sync'"), "sync") << c.how;
        // The read-back used for the extra round trip is itself a bridge call, so it is removed
        // before comparing.
        auto calls = delegate.bridgeCalls();
        std::erase_if(calls, [](const std::string& url) { return url.starts_with("vantoro://readback/"); });
        EXPECT_EQ(calls, expected) << c.how;
        EXPECT_EQ(webView->currentURL(), kBase) << c.how << ": refused calls leave the page";
    }
}

// Only texts arrive, in order, whole (NUL included), and only through handlers the web view
// registered; a plain web view gives its pages none. A text with a lone surrogate, which no
// UTF-8 text can hold, is dropped rather than cut short into another text.
TEST_F(WebViewE2E, PostedTextsReachTheDelegateThroughRegisteredHandlers) {
    loadPage();
    EXPECT_EQ(readBack("typeof (window.webkit && window.webkit.messageHandlers.probe)"), "undefined");

    // The delegate is reset and the page loaded again after registering, so only the new page's
    // requests and messages count.
    webView->registerScriptMessageHandler("probe");
    delegate = {};
    // Of the seven posts, the number, the object and the text with a lone surrogate are dropped,
    // leaving four texts in posting order.
    loadPage("var probe = window.webkit.messageHandlers.probe;"
             "probe.postMessage('one'); probe.postMessage(2); probe.postMessage({three: 3});"
             "probe.postMessage('vantoro://X.y/\u00e9?%7B%7D'); probe.postMessage('');"
             "probe.postMessage('vantoro://X.y/kk\\uD800x/other'); probe.postMessage('a\\u0000b\\uD83D\\uDE00');");
    EXPECT_TRUE(pumpUntil([&] { return delegate.messages.size() == 4; }));
    // One more round trip after the fourth message, so a late fifth message would be caught.
    EXPECT_EQ(readBack("'sync'"), "sync");
    // The last text is built with an explicit length of 13, since its embedded NUL would end a
    // plain literal.
    EXPECT_EQ(delegate.messages, (std::vector<std::string>{"probe:one", "probe:vantoro://X.y/\xC3\xA9?%7B%7D", "probe:",
                                                           std::string("probe:a\0b\xF0\x9F\x98\x80", 13)}));
    EXPECT_EQ(delegate.bridgeCalls().size(), 1u) << "posted texts are no navigations (only the read-back is)";

    // After unregistering, a freshly loaded page again finds no handler.
    webView->unregisterScriptMessageHandler("probe");
    delegate = {};
    loadPage();
    EXPECT_EQ(readBack("typeof (window.webkit && window.webkit.messageHandlers.probe)"), "undefined");
}

// All web views run in one web process, yet each keeps its own message handlers: a handler
// registered on one view is neither seen nor heard by another view's page.
TEST_F(WebViewE2E, ViewsShareOneWebProcessButNotTheirHandlers) {
    // The fixture's view has loaded its page, so its page is running while the two other views
    // load.
    loadPage();
    struct Other {
        BridgeDelegate delegate;
        // Each Other owns its delegate and its view, and the view is created along with the
        // struct.
        std::shared_ptr<WebView> view = WebView::create({0, 0, 200, 200});
    };
    Other posting, plain;
    posting.view->registerScriptMessageHandler("probe");
    const std::string post = "window.webkit.messageHandlers.probe.postMessage('from ' + location.hash);";
    const std::string tryPost =
        "callThroughFrame('vantoro://seen/' + typeof (window.webkit && window.webkit.messageHandlers.probe));";
    // Both views join the window and load a base with a hash. The posting page's text carries
    // location.hash, which shows which page sent it.
    for (Other* other : {&posting, &plain}) {
        other->view->setDelegate(&other->delegate);
        window->rootView()->addSubview(other->view);
        other->view->loadHTML(page(other == &posting ? post : tryPost), std::string(kBase) + "#other");
    }
    // The plain page reports the handler's typeof over the bridge, and undefined shows it never
    // received one.
    ASSERT_TRUE(pumpUntil([&] { return posting.delegate.messages.size() == 1 && plain.delegate.asks("vantoro://seen/undefined"); }));
    EXPECT_EQ(posting.delegate.messages, std::vector<std::string>{"probe:from #other"});
    EXPECT_TRUE(plain.delegate.messages.empty());
    EXPECT_TRUE(delegate.messages.empty());
    // Processes of earlier tests' views may take a moment to end.
    EXPECT_TRUE(pumpUntil([] { return webProcessCount() == 1; })) << webProcessCount() << " web processes";
    // The Others' delegates are destroyed at the end of this scope while the window still holds
    // their views, so the views drop them first.
    for (Other* other : {&posting, &plain}) other->view->setDelegate(nullptr);
}

TEST_F(WebViewE2E, ScriptsRunInTheOrderTheyWereAsked) {
    loadPage();
    std::string expected;
    // A hundred separate evaluations each append their number. readBack is queued after them, so
    // it sees the whole sequence only if they ran in order.
    for (int i = 0; i < 100; ++i) {
        webView->evaluateScript("document.getElementById('out').textContent += '" + std::to_string(i) + ",';");
        expected += std::to_string(i) + ",";
    }
    EXPECT_EQ(readBack("document.getElementById('out').textContent"), expected);
}

TEST_F(WebViewE2E, RefusedNavigationLeavesThePageInPlace) {
    loadPage();
    // Sets a marker, then asks for a refused address from script. The surviving marker shows that
    // no new document replaced the page.
    webView->evaluateScript("document.getElementById('out').textContent = 'kept';"
                            "location.href = 'http://localhost/refused-script';");
    ASSERT_TRUE(pumpUntil([&] { return delegate.asks("http://localhost/refused-script"); }));
    // Clicking the page's link gives a second refused request, this one of type LinkClicked.
    webView->evaluateScript("document.getElementById('link').click();");
    ASSERT_TRUE(pumpUntil([&] { return delegate.asks("http://localhost/refused-link"); }));

    EXPECT_EQ(readBack("document.getElementById('out').textContent"), "kept");
    EXPECT_EQ(webView->currentURL(), kBase);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"start", "finish"})) << "a refusal is no failed load";
    // The wait above proved this request was asked, so find_if finds it.
    const auto link = std::find_if(delegate.asked.begin(), delegate.asked.end(),
                                   [](const auto& entry) { return entry.first == "http://localhost/refused-link"; });
    EXPECT_EQ(link->second, NavigationType::LinkClicked);
}

TEST_F(WebViewE2E, UnreachableServerIsAFailureWithoutFinishAndThePageStays) {
    loadPage();
    webView->evaluateScript("document.getElementById('out').textContent = 'kept';");
    // A bound socket that does not listen: connections to it are refused at once.
    const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);

    webView->loadURL("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/index.html");
    EXPECT_TRUE(pumpUntil([&] { return !delegate.events.empty() && delegate.events.back() == "fail"; }));
    // WebKit ends a failed load with FINISHED too; one round trip lets it arrive before looking.
    EXPECT_EQ(readBack("document.getElementById('out').textContent"), "kept");
    // The failed load must report start and fail with no finish of its own. The only finish comes
    // from the first loadPage.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"start", "finish", "start", "fail"}));
    close(socketFd);
}

TEST_F(WebViewE2E, ScriptErrorsAreLoggedNotFatal) {
    // Captures the debug log for this test only, whatever way it ends.
    struct LogCapture {
        std::vector<std::string> lines;
        LogCapture() {
            // While the capture lives, log lines go to it instead of the usual sink, and bDebug
            // stays at 1 for the same span.
            platform::setLogSink([this](const std::string& line) { lines.push_back(line); });
            bDebug = 1;
        }
        ~LogCapture() {
            bDebug = 0;
            platform::setLogSink(nullptr);
        }
        bool holds(const std::string& text) const {
            return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
        }
    } log;
    loadPage();
    // An uncaught exception in an evaluated script must reach the log and leave the page running,
    // as the read-back then shows.
    webView->evaluateScript("throw new Error('boom');");
    EXPECT_TRUE(pumpUntil([&] { return log.holds("boom"); }));
    EXPECT_EQ(readBack("'alive'"), "alive");
}

// A sign-in widget or an ad is a frame from another site: 127.0.0.1 and localhost are two sites
// to the engine, though one server answers both.
TEST_F(WebViewE2E, AFrameFromAnotherSiteKeepsItsCookie) {
    testkit::LoopbackServer server;
    const std::string widget = "http://localhost:" + std::to_string(server.port());
    // The page loads through server.url while its iframe uses localhost, so the frame comes from a
    // different site than the page.
    server.reply("/page", testkit::CannedReply(200, "<html><body><iframe src='" + widget + "/widget'></iframe></body></html>",
                                               "text/html"));
    // The widget sets a cookie for its own site, then asks that site for an image. The image
    // request carrying the cookie shows the frame kept it.
    server.reply("/widget", testkit::CannedReply(200, "<html><body><img src='/signed-in.png'></body></html>", "text/html")
                                .withHeader("Set-Cookie", "session=widget-user; Path=/"));
    webView->loadURL(server.url("/page"));
    // Waiting for the image request is enough, because the widget page asks for it only after the
    // page has arrived.
    ASSERT_TRUE(pumpUntil([&] {
        const auto requests = server.requests();
        return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/signed-in.png"; });
    })) << "the frame never asked for its picture";

    for (const auto& request : server.requests()) {
        if (request.path == "/signed-in.png") {
            EXPECT_EQ(request.header("Cookie"), "session=widget-user");
        }
        if (request.path == "/widget") {
            EXPECT_EQ(request.header("Host"), "localhost:" + std::to_string(server.port()));
        }
    }
}

// Each way WebKit ends a navigation without a document reaches the delegate once for each address
// the navigation passed, and the page stays; a navigation that brings a document, a frame's
// or an error page of the server, is no such end.
TEST_F(WebViewE2E, NavigationsThatBringNoDocumentAreToldApartFromThoseThatDo) {
    // Files left by an earlier run would confuse the download check at the end, so they are
    // removed first.
    const std::string pageDownload = "tolbin-webview-page-download.txt";
    const std::string frameDownload = "tolbin-webview-frame-download.txt";
    for (const auto& name : {pageDownload, frameDownload}) std::filesystem::remove(webKitDownload(name));
    const std::string saved = "saved";
    // An attachment reply makes the engine save the body instead of showing it.
    const auto attachment = [&saved](const std::string& name) {
        return testkit::CannedReply(200, saved, "text/plain")
            .withHeader("Content-Disposition", "Attachment; filename=\"" + name + "\"");
    };
    // A page that gets shown reports itself by asking for the shown bridge address, which is
    // refused.
    const std::string shown = "<html><body><script>location.href = 'vantoro://shown';</script></body></html>";
    std::atomic<bool> released = false;
    testkit::LoopbackServer server;
    // Declared after the server, so its destructor runs first at scope exit. The held handlers see
    // released and answer before the server is destroyed.
    const struct Release {
        std::atomic<bool>& released;
        ~Release() { released = true; }
    } releaseAtEnd{released};
    server.reply("/204", testkit::CannedReply(204));
    server.reply("/205", testkit::CannedReply(205));
    server.reply("/page-file", attachment(pageDownload));
    server.reply("/frame-file", attachment(frameDownload));
    server.reply("/binary", testkit::CannedReply(200, "\x01\x02", "application/x-unknown-kind"));
    server.reply("/moved", testkit::CannedReply::redirect(server.url("/204")));
    server.reply("/moved-twice", testkit::CannedReply::redirect(server.url("/moved"), 301));
    server.reply("/moved-307", testkit::CannedReply::redirect(server.url("/205"), 307));
    server.reply("/missing", testkit::CannedReply(404, shown, "text/html"));
    server.reply("/shown", testkit::CannedReply(200, shown, "text/html"));
    // Pages whose server holds its answer: their loads are under way until the test ends.
    for (const char* path : {"/slow-stopped", "/slow-left"}) {
        // Each held handler polls every 100 ms for up to 600 rounds, about 60 s, before it
        // answers.
        server.handle(path, [&released](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
            for (int wait = 0; wait < 600 && !released; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            reply = testkit::CannedReply(200, "<p>late</p>", "text/html");
        });
    }
    const testkit::RefusedAddress refused;
    // Builds a condition that becomes true once the server has seen a request for path.
    const auto requested = [&server](const std::string& path) {
        return [&server, path] {
            const auto requests = server.requests();
            return std::any_of(requests.begin(), requests.end(), [&path](const auto& r) { return r.path == path; });
        };
    };
    // go and frame return the navigation as a closure, so each case can run it after its own page
    // has loaded.
    const auto go = [this](const std::string& url) {
        return [this, url] { webView->evaluateScript("location.href = '" + url + "';"); };
    };
    const auto frame = [this](const std::string& url) {
        return [this, url] {
            webView->evaluateScript("var f = document.createElement('iframe'); f.src = '" + url +
                                    "'; document.body.appendChild(f);");
        };
    };

    struct Case {
        const char* what;
        std::function<void()> navigate;
        std::vector<std::string> ended;  // none: the navigation brings a document
        // True where the delegate must also see exactly one fail event.
        bool failed = false;
    };
    // Redirects list every address passed, from the first request to the final 204 or 205. The
    // refused address both fails and ends. The last two cases bring a document and end nothing.
    const Case cases[] = {
        {"the page to a 204", go(server.url("/204")), {server.url("/204")}},
        {"the page to a 205", go(server.url("/205")), {server.url("/205")}},
        {"the page to a download", go(server.url("/page-file")), {server.url("/page-file")}},
        {"the page to a type no page shows", go(server.url("/binary")), {server.url("/binary")}},
        {"the page through a redirect to a 204", go(server.url("/moved")), {server.url("/moved"), server.url("/204")}},
        {"the page through two redirects to a 204", go(server.url("/moved-twice")),
         {server.url("/moved-twice"), server.url("/moved"), server.url("/204")}},
        {"the page to an address that refuses", go(refused.url("/")), {refused.url("/")}, true},
        {"the page stopped while its server waits",
         [&] {
             go(server.url("/slow-stopped"))();
             ASSERT_TRUE(pumpUntil(requested("/slow-stopped")));
             // window.stop is sent only after the server has the request, so the load is still
             // under way when it is stopped.
             webView->evaluateScript("window.stop();");
         },
         {server.url("/slow-stopped")}},
        {"the page left for a 204 while its server waits",
         [&] {
             go(server.url("/slow-left"))();
             ASSERT_TRUE(pumpUntil(requested("/slow-left")));
             // Leaving for a 204 ends both navigations: first the held one, then the 204.
             go(server.url("/204"))();
         },
         {server.url("/slow-left"), server.url("/204")}},
        {"a link to a new window, which is not made",
         [&] {
             // No new window is made, so the address ends without a document.
             webView->evaluateScript("var a = document.createElement('a'); a.href = '" + server.url("/shown") +
                                     "'; a.target = '_blank'; document.body.appendChild(a); a.click();");
         },
         {server.url("/shown")}},
        {"a frame to a 204", frame(server.url("/204")), {server.url("/204")}},
        {"a frame to a 205", frame(server.url("/205")), {server.url("/205")}},
        {"a frame to a download", frame(server.url("/frame-file")), {server.url("/frame-file")}},
        {"a frame to a type no page shows", frame(server.url("/binary")), {server.url("/binary")}},
        {"a frame through a 307 to a 205", frame(server.url("/moved-307")), {server.url("/moved-307"), server.url("/205")}},
        {"the page to the server's error page", go(server.url("/missing")), {}},
        {"a frame to a page", frame(server.url("/shown")), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delegate = {};
        // Each case starts from a freshly loaded page with a marker, so readBack can tell whether
        // the page stayed.
        ASSERT_NO_FATAL_FAILURE(loadPage("document.getElementById('out').textContent = 'kept';"));
        c.navigate();
        // Cases with a document prove it by the shown bridge request. The others wait for as many
        // ended entries as expected, and the exact comparison below catches extras and wrong
        // order.
        if (c.ended.empty()) {
            ASSERT_TRUE(pumpUntil([&] { return delegate.asks("vantoro://shown"); })) << "no document came";
        } else {
            ASSERT_TRUE(pumpUntil([&] { return delegate.ended.size() >= c.ended.size(); }));
            EXPECT_EQ(readBack("document.getElementById('out').textContent"), "kept") << "the page did not stay";
        }
        EXPECT_EQ(delegate.ended, c.ended);
        EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "fail"), c.failed ? 1 : 0);
    }
    // The downloads went where WebKit puts them; they are not left there.
    for (const auto& name : {pageDownload, frameDownload}) EXPECT_TRUE(tolbin::test::takeWebKitDownload(name, saved.size())) << name;
}

}  // namespace

// A frame's answer in parts, each part replacing the one before: a page, then a part no page
// shows, which WebKit refuses (it shows a part once the next one begins). The frame keeps the
// page, and the navigation that showed it ends nothing.
TEST_F(WebViewE2E, AFurtherPartOfAFramesAnswerEndsNothing) {
    const std::string part1 = "<html><body><script>location.href = 'vantoro://shown';</script></body></html>";
    testkit::LoopbackServer server;
    // A multipart reply, with parts separated by the boundary BB: an HTML part that reports itself
    // when shown, then a part of an unknown type.
    server.reply("/mp", testkit::CannedReply(200,
                                             "--BB\r\nContent-Type: text/html\r\n\r\n" + part1 +
                                                 "\r\n--BB\r\nContent-Type: application/x-foo\r\n\r\n\x01\x02"
                                                 "\r\n--BB--\r\n",
                                             "multipart/x-mixed-replace; boundary=BB"));
    ASSERT_NO_FATAL_FAILURE(loadPage());
    // Captures the log from here on, so the test can see the view report the second part.
    testkit::LogCapture log;
    webView->evaluateScript("var f = document.createElement('iframe'); f.src = '" + server.url("/mp") +
                            "'; document.body.appendChild(f);");
    ASSERT_TRUE(pumpUntil([&] { return delegate.asks("vantoro://shown"); })) << "the first part was never shown";
    // The wait stops at whichever comes first: an end reported to the delegate, or the log line
    // showing the second part was handled.
    ASSERT_TRUE(pumpUntil([&] {
        return !delegate.ended.empty() || log.contains("WebView: a further answer of " + server.url("/mp"));
    })) << "the second part never came";
    // The message is built only when the check fails, so front() is read only when ended holds an
    // entry.
    EXPECT_TRUE(delegate.ended.empty()) << delegate.ended.front();
}

TEST_F(WebViewE2E, SnapshotsShowThePageAndFirstItemIsOneStepBack) {
    // Pages of their own addresses, so that each enters the history.
    std::vector<std::string> bases;
    for (const char* name : {"first", "second", "third"}) {
        // Data URLs need # written as %23; otherwise the colour would be read as a fragment.
        bases.push_back(std::string("data:text/html,<body style='background:%23ff0000'>") + name + "</body>");
    }
    for (const std::string& base : bases) {
        // Cleared before each load, so the wait below sees this load's finish and not the previous
        // one's.
        delegate.events.clear();
        webView->loadURL(base);
        ASSERT_TRUE(pumpUntil([&] { return !delegate.events.empty() && delegate.events.back() == "finish"; }));
    }
    std::optional<platform::ui::Image> picture;
    // The snapshot arrives later through the callback, on the loop that pumpUntil drives.
    webView->snapshot([&](platform::ui::Image taken) { picture = std::move(taken); });
    ASSERT_TRUE(pumpUntil([&] { return picture.has_value(); }));
    ASSERT_FALSE(picture->empty());
    // The centre of the red page, read as an opaque red in ARGB order.
    EXPECT_EQ(picture->pixel(picture->width() / 2, picture->height() / 2), 0xffff0000u);

    ASSERT_TRUE(webView->canGoBack());
    delegate.events.clear();
    // Going back to the first item leaves no entry behind it and both later pages ahead of it.
    webView->goBackToFirstItem();
    ASSERT_TRUE(pumpUntil([&] { return webView->currentURL() == bases.front() && !webView->isLoading(); }));
    EXPECT_FALSE(webView->canGoBack());
    EXPECT_TRUE(webView->canGoForward());
}
