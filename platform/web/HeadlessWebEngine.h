#pragma once

#include "platform/web/WebEngine.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

// A web engine without a page: it records what the web view was asked to do and lets a
// test play the engine's part, so the delegate sees navigations and loads as it would
// from WebKit. Allowed navigations become the current page and enter the history; they
// commit at once unless commits are held. A navigation still under way when another is let
// start, when loading stops or when the load fails ends without a document, as in WebKit; but
// for the first, the page and history go back to the committed ones.
class HeadlessWebEngine : public WebEngine {
public:
    struct LoadedHTML {
        std::string html;
        std::string baseURL;
    };
    using ScriptSink = std::function<void(const std::string& script)>;

    static constexpr const char* kUserAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

    explicit HeadlessWebEngine(WebView& owner) : WebEngine(owner) {}

    std::unique_ptr<ui::ViewPeer> createPeer() override { return nullptr; }
    // Both loads ask the delegate first, with the type Other, as WebKit does.
    void loadURL(const std::string& url) override;
    void loadHTML(const std::string& html, const std::string& baseURL) override;
    void evaluateScript(const std::string& script) override;
    std::string currentURL() const override;
    // A fixed text, shaped like a browser's, as there is no engine to ask.
    std::string userAgent() const override { return kUserAgent; }
    void reload() override;
    void stopLoading() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override { return historyIndex_ > 0; }
    bool canGoForward() const override { return historyIndex_ + 1 < history_.size(); }
    void registerScriptMessageHandler(const std::string& handler) override { messageHandlers_.insert(handler); }
    void unregisterScriptMessageHandler(const std::string& handler) override { messageHandlers_.erase(handler); }

    // Every loadURL and loadHTML call, whether the delegate allowed it or not.
    const std::vector<std::string>& loadedURLs() const { return loadedURLs_; }
    const std::vector<LoadedHTML>& loadedHTML() const { return loadedHTML_; }
    // Every evaluated script, in order; each is also handed to the sink when one is set.
    const std::vector<std::string>& evaluatedScripts() const { return evaluatedScripts_; }
    void setScriptSink(ScriptSink sink) { scriptSink_ = std::move(sink); }
    // Between simulateLoadStarted and the load's end (finish, failure or stopLoading).
    bool isLoading() const override { return loading_; }
    // Asks the delegate about the first page, as a step back does.
    void goBackToFirstItem() override;
    // The web view drawn from the tree as renderToPNG draws it, handed over on a later turn.
    void snapshot(WebView::SnapshotHandler handler) override;
    // The header set for the address's host, handed over on a later turn.
    void cookieHeader(const std::string& url, WebView::CookieHandler handler) override;
    // The cookies the page holds for a host, as one Cookie header.
    void setCookieHeader(const std::string& host, std::string header) { cookies_[host] = std::move(header); }

    // A navigation as the page would start it (a link, a form, a script setting
    // location.href): asks the delegate and returns its answer.
    bool simulateNavigation(const std::string& url, NavigationType type = NavigationType::LinkClicked);
    // A text the page posts to a message handler: it reaches the delegate only when the web
    // view registered that handler, as in WebKit, where the page would find none. Returns
    // whether it was delivered.
    bool simulateScriptMessage(const std::string& handler, const std::string& text);
    void simulateLoadStarted();
    // While held, an allowed navigation is the current page (as WebKit names the address it
    // loads) but its document commits only at simulateLoadCommitted.
    void holdCommits(bool hold) { holdCommits_ = hold; }
    void simulateLoadCommitted();
    // The navigation under way is answered with no document (a 204 or 205, a download, a type
    // no page shows): it ends, and the page before it stays.
    void simulateNoDocument();
    // The server redirects the navigation under way to url: asks the delegate, and returns its
    // answer; refused, the navigation ends and the page before it stays.
    bool simulateRedirect(const std::string& url, NavigationType type = NavigationType::Other);
    // A navigation of a frame inside the page (an iframe's document): asks the delegate and
    // returns its answer, leaving the main frame's page and history as they are.
    bool simulateFrameNavigation(const std::string& url, NavigationType type = NavigationType::Other);
    // A redirect of a frame's navigation to url, as WebKit tells it: without naming the frame.
    bool simulateFrameRedirect(const std::string& url, NavigationType type = NavigationType::Other);
    // An answer from url in a frame, with no document or with one. Like WebKit, it names no
    // navigation: a further part of a multipart answer looks the same as a first answer.
    void simulateFrameNoDocument(const std::string& url);
    void simulateFrameDocument(const std::string& url);
    void simulateLoadFinished();
    // A navigation under way ends without a document first.
    void simulateLoadFailed(const std::string& error);

private:
    bool navigate(const std::string& url, NavigationType type);
    void commit();
    void commitUnlessHeld();
    // The navigation under way, when there is one, ends: the committed page and history are back.
    void endUnderWay();

    std::vector<std::string> loadedURLs_;
    std::vector<LoadedHTML> loadedHTML_;
    std::vector<std::string> evaluatedScripts_;
    ScriptSink scriptSink_;
    std::set<std::string> messageHandlers_;
    std::vector<std::string> history_;
    std::size_t historyIndex_ = 0;
    std::vector<std::string> committedHistory_;
    std::size_t committedIndex_ = 0;
    // The address of the main frame's navigation whose commit is held.
    std::optional<std::string> underWay_;
    bool loading_ = false;
    bool holdCommits_ = false;
    std::map<std::string, std::string> cookies_;
};

}  // namespace platform
