/*
 * Tests a web view backed by a headless engine, whose simulate calls stand in for page activity
 * and whose records show what the view asked of it. Navigations, load events and script messages
 * reach a recording delegate. Each test gets a fresh view from the fixture with that delegate set.
 * The tests cover refused navigations leaving the current address alone, history steps asking the
 * delegate with a back/forward type, the loading state following start and end events, snapshots
 * arriving on a later run loop turn but not after the view is released, and a delegate dropping
 * the view while it answers.
 */
#include "platform/runtime/RunLoop.h"
#include "platform/web/HeadlessWebEngine.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

using platform::HeadlessWebEngine;
using platform::NavigationType;
using platform::WebView;

namespace {

// Records what the web view tells its delegate; refuses the addresses in `refused`.
struct RecordingDelegate : platform::WebViewDelegate {
    // Every shouldStartLoad call is kept in order as address and type; tests compare the last
    // entry and the total count.
    std::vector<std::pair<std::string, NavigationType>> asked;
    std::vector<std::string> events;
    std::vector<std::string> refused;

    bool shouldStartLoad(WebView&, const std::string& url, NavigationType type) override {
        asked.emplace_back(url, type);
        // Matching is by exact string, so an empty refused list allows every address.
        return std::find(refused.begin(), refused.end(), url) == refused.end();
    }
    void didStartLoad(WebView&) override { events.push_back("start"); }
    void didFinishLoad(WebView&) override { events.push_back("finish"); }
    // The error text is kept after "fail:" so a test can compare the whole event sequence as plain
    // strings.
    void didFailLoad(WebView&, const std::string& error) override { events.push_back("fail:" + error); }
    void didReceiveScriptMessage(WebView&, const std::string& handler, const std::string& text) override {
        events.push_back("message " + handler + ":" + text);
    }
};

class HeadlessWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        webView->setDelegate(&delegate);
        // The engine pointer is used in every test, so a view without a headless engine stops the
        // test here.
        ASSERT_NE(engine, nullptr);
    }

    // Declared before the view, so it is destroyed after it and the view never outlives the
    // delegate it points to.
    RecordingDelegate delegate;
    std::shared_ptr<WebView> webView = WebView::create({0, 0, 320, 480});
    // Read from the view declared just above, which is therefore already built; a test that
    // releases the view must not use this pointer afterwards.
    HeadlessWebEngine* engine = webView->headless();
};

TEST_F(HeadlessWebViewTest, NavigationsReachTheDelegateWithTheirType) {
    delegate.refused = {"vantoro://VantoroDebug.log/hello"};
    // Only the last address is refused, so exactly the http addresses should be allowed.
    const std::pair<std::string, NavigationType> cases[] = {
        {"http://localhost:58888/a/1/index.html", NavigationType::LinkClicked},
        {"http://localhost:58888/form", NavigationType::FormSubmitted},
        {"http://localhost:58888/back", NavigationType::BackForward},
        {"http://localhost:58888/reload", NavigationType::Reload},
        {"http://localhost:58888/again", NavigationType::FormResubmitted},
        {"vantoro://VantoroDebug.log/hello", NavigationType::Other},
    };
    for (const auto& [url, type] : cases) {
        const bool allowed = engine->simulateNavigation(url, type);
        EXPECT_EQ(allowed, url.starts_with("http")) << url;
        ASSERT_FALSE(delegate.asked.empty());
        EXPECT_EQ(delegate.asked.back(), std::make_pair(url, type));
    }
    EXPECT_EQ(delegate.asked.size(), std::size(cases));
    // The last allowed navigation was ".../again"; the refused one after it does not replace it.
    EXPECT_EQ(webView->currentURL(), "http://localhost:58888/again") << "a refused navigation leaves the page";
}

TEST_F(HeadlessWebViewTest, LoadsAskTheDelegateAndAreRecorded) {
    delegate.refused = {"http://example.com/"};
    webView->loadURL("http://localhost:58888/app/1/index.html");
    webView->loadURL("http://example.com/");
    webView->loadHTML("<p>hi</p>", "http://localhost:8000/");

    // The refused address still appears, so this records each load that was requested, whatever
    // the delegate answered.
    EXPECT_EQ(engine->loadedURLs(),
              (std::vector<std::string>{"http://localhost:58888/app/1/index.html", "http://example.com/"}));
    ASSERT_EQ(engine->loadedHTML().size(), 1u);
    EXPECT_EQ(engine->loadedHTML()[0].html, "<p>hi</p>");
    EXPECT_EQ(engine->loadedHTML()[0].baseURL, "http://localhost:8000/");
    // Two loadURL calls plus the loadHTML base address make three questions, all typed Other.
    ASSERT_EQ(delegate.asked.size(), 3u);
    for (const auto& [url, type] : delegate.asked) EXPECT_EQ(type, NavigationType::Other) << url;
    // The base address given to loadHTML becomes the current address.
    EXPECT_EQ(webView->currentURL(), "http://localhost:8000/");
}

TEST_F(HeadlessWebViewTest, WithoutADelegateEverythingIsAllowed) {
    webView->setDelegate(nullptr);
    // With no delegate the navigation is allowed and the current address follows it; the load
    // events after it have no receiver and must not fail.
    EXPECT_TRUE(engine->simulateNavigation("vantoro://X.y/a"));
    engine->simulateLoadStarted();
    engine->simulateLoadFailed("offline");
    EXPECT_EQ(webView->currentURL(), "vantoro://X.y/a");
}

TEST_F(HeadlessWebViewTest, ScriptsAreRecordedAndHandedToTheSinkInOrder) {
    std::vector<std::string> sunk;
    // The sink is re-entered from inside its own call, so evaluateScript has to cope with nesting.
    engine->setScriptSink([&](const std::string& script) {
        sunk.push_back(script);
        // A script whose evaluation leads to another evaluation, as a bridge call answering at once.
        if (script == "first();") webView->evaluateScript("nested();");
    });
    webView->evaluateScript("first();");
    webView->evaluateScript("second();");
    // "nested();" sits between the two outer scripts because it is evaluated while "first();" is
    // still being handled.
    const std::vector<std::string> expected{"first();", "nested();", "second();"};
    EXPECT_EQ(engine->evaluatedScripts(), expected);
    EXPECT_EQ(sunk, expected);
}

TEST_F(HeadlessWebViewTest, LoadEventsReachTheDelegate) {
    engine->simulateLoadStarted();
    EXPECT_TRUE(engine->isLoading());
    engine->simulateLoadFinished();
    engine->simulateLoadStarted();
    // A failure ends loading just as a finish does, and the error text travels with it.
    engine->simulateLoadFailed("The Internet connection appears to be offline.");
    EXPECT_FALSE(engine->isLoading());
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"start", "finish", "start",
                                                         "fail:The Internet connection appears to be offline."}));
}

TEST_F(HeadlessWebViewTest, ScriptMessagesReachTheDelegateThroughRegisteredHandlersOnly) {
    EXPECT_FALSE(engine->simulateScriptMessage("bridge", "before")) << "a plain web view has no handlers";
    webView->registerScriptMessageHandler("bridge");
    // After two registrations of "bridge", one unregistration below is enough to stop its
    // messages, so duplicates are not counted.
    webView->registerScriptMessageHandler("bridge");
    webView->registerScriptMessageHandler("other");
    EXPECT_TRUE(engine->simulateScriptMessage("bridge", "vantoro://X.y/a"));
    // An empty text is still delivered and shows as "message other:".
    EXPECT_TRUE(engine->simulateScriptMessage("other", ""));
    webView->unregisterScriptMessageHandler("bridge");
    EXPECT_FALSE(engine->simulateScriptMessage("bridge", "after"));
    EXPECT_TRUE(engine->simulateScriptMessage("other", "still"));
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"message bridge:vantoro://X.y/a", "message other:", "message other:still"}));
    EXPECT_TRUE(delegate.asked.empty()) << "a message is no navigation";
}

TEST_F(HeadlessWebViewTest, HistoryGoesBackAndForwardThroughTheDelegate) {
    EXPECT_FALSE(webView->canGoBack());
    webView->loadURL("http://localhost/1");
    engine->simulateNavigation("http://localhost/2");
    engine->simulateNavigation("http://localhost/3");

    // History is now 1, 2, 3, standing on 3; one step back lands on 2 after asking with
    // BackForward.
    webView->goBack();
    EXPECT_EQ(webView->currentURL(), "http://localhost/2");
    EXPECT_EQ(delegate.asked.back(), std::make_pair(std::string("http://localhost/2"), NavigationType::BackForward));
    EXPECT_TRUE(webView->canGoForward());

    delegate.refused = {"http://localhost/1"};
    // The step back would reach 1, which is refused, so the position stays on 2.
    webView->goBack();
    EXPECT_EQ(webView->currentURL(), "http://localhost/2") << "a refused step back stays";

    webView->goForward();
    EXPECT_EQ(webView->currentURL(), "http://localhost/3");
    EXPECT_FALSE(webView->canGoForward());

    webView->goBack();
    // From 2, a new navigation to 4 replaces 3 as the next item.
    engine->simulateNavigation("http://localhost/4");
    EXPECT_FALSE(webView->canGoForward()) << "a new navigation drops the forward list";
    webView->reload();
    EXPECT_EQ(delegate.asked.back(), std::make_pair(std::string("http://localhost/4"), NavigationType::Reload));
}

TEST_F(HeadlessWebViewTest, BackToTheFirstItemInOneStep) {
    webView->goBackToFirstItem();
    EXPECT_TRUE(delegate.asked.empty()) << "no history: nothing to ask";
    webView->loadURL("http://localhost/1");
    engine->simulateNavigation("http://localhost/2");
    engine->simulateNavigation("http://localhost/3");
    // From 3, one call jumps straight to 1 and asks only about 1, leaving 2 and 3 as forward
    // items.
    webView->goBackToFirstItem();
    EXPECT_EQ(webView->currentURL(), "http://localhost/1");
    EXPECT_EQ(delegate.asked.back(), std::make_pair(std::string("http://localhost/1"), NavigationType::BackForward));
    EXPECT_FALSE(webView->canGoBack());
    EXPECT_TRUE(webView->canGoForward());
}

TEST_F(HeadlessWebViewTest, LoadingLastsFromTheStartToTheEndOfALoad) {
    EXPECT_FALSE(webView->isLoading());
    engine->simulateLoadStarted();
    EXPECT_TRUE(webView->isLoading());
    engine->simulateLoadFinished();
    EXPECT_FALSE(webView->isLoading());
    engine->simulateLoadStarted();
    // stopLoading ends the loading state without any finish or fail event.
    webView->stopLoading();
    EXPECT_FALSE(webView->isLoading());
}

TEST_F(HeadlessWebViewTest, SnapshotsArriveLaterAndNotAfterTheWebViewIsGone) {
    // The 72 by 90 frame sets the picture size checked below, and the background is red.
    webView->setFrame({0, 0, 72, 90});
    webView->setBackgroundColor({1, 0, 0, 1});
    std::vector<platform::ui::Image> pictures;
    webView->snapshot([&](platform::ui::Image picture) { pictures.push_back(std::move(picture)); });
    EXPECT_TRUE(pictures.empty()) << "handed over on a later turn of the run loop";
    ASSERT_TRUE(platform::RunLoop::pumpUntil([&] { return !pictures.empty(); }, 10));
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].width(), 72);
    EXPECT_EQ(pictures[0].height(), 90);
    const std::uint32_t corner = pictures[0].pixel(1, 1);
    // Bits 16 to 23 hold red and bits 8 to 15 green; red must exceed green by more than 0x40.
    EXPECT_GT((corner >> 16) & 0xff, ((corner >> 8) & 0xff) + 0x40) << "drawn from the tree: the red background";

    webView->snapshot([&](platform::ui::Image picture) { pictures.push_back(std::move(picture)); });
    // The second snapshot is requested and the view released before its turn on the run loop
    // comes.
    webView.reset();
    bool queueDrained = false;  // posted tasks run in order: the snapshot's turn came first
    // Posted after the snapshot's task, so by the time this one runs the snapshot's turn has
    // passed without delivering a picture.
    platform::RunLoop::post([&] { queueDrained = true; });
    ASSERT_TRUE(platform::RunLoop::pumpUntil([&] { return queueDrained; }, 10));
    EXPECT_EQ(pictures.size(), 1u);
}

TEST_F(HeadlessWebViewTest, DelegateMayReleaseTheWebViewWhileAnswering) {
    struct Releasing : platform::WebViewDelegate {
        std::shared_ptr<WebView>* holder = nullptr;
        bool shouldStartLoad(WebView&, const std::string&, NavigationType) override {
            // Resets the fixture's pointer, the last owner, so the view is destroyed while it is
            // still inside its own call.
            holder->reset();
            return true;
        }
    } releasing;
    releasing.holder = &webView;
    webView->setDelegate(&releasing);
    std::weak_ptr<WebView> watch = webView;
    EXPECT_TRUE(engine->simulateNavigation("http://localhost/next"));
    // The view is gone by now, yet the navigation still returned the delegate's answer.
    EXPECT_TRUE(watch.expired());
}

TEST_F(HeadlessWebViewTest, IsAViewInTheTree) {
    auto root = platform::ui::View::create({0, 0, 320, 480});
    auto canvas = platform::ui::View::create();
    root->addSubview(webView);
    // Index 0 puts the canvas before the web view, which stays last.
    root->insertSubview(canvas, 0);
    webView->setHidden(true);
    EXPECT_EQ(root->subviews().back(), webView);
    EXPECT_EQ(root->subviews().front(), canvas);
    EXPECT_TRUE(webView->isHidden());
    EXPECT_EQ(webView->frame(), (platform::ui::Rect{0, 0, 320, 480}));
}

}  // namespace
