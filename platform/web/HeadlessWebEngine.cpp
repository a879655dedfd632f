/*
 * Stands in for a real web engine: it records every load and script, keeps a back-forward history
 * and turns simulate calls into the same delegate reports a browser would give. A navigation first
 * asks the owner's shouldStartLoad; if allowed, it cuts the forward history, appends the URL and
 * commits. While holdCommits_ is set, the navigation instead stays under way until a commit,
 * no-document, failure or stop ends it. Ending it without a commit rolls history back to the last
 * committed copy. retainOwner keeps the owning view alive while delegate callbacks run, and
 * deferred replies are dropped once that view is gone.
 */
#include "platform/web/HeadlessWebEngine.h"

#include "platform/io/Url.h"
#include "platform/runtime/RunLoop.h"
#include "platform/web/Snapshot.h"

#include <utility>

namespace platform {

void HeadlessWebEngine::loadURL(const std::string& url) {
    loadedURLs_.push_back(url);
    navigate(url, NavigationType::Other);
}

void HeadlessWebEngine::loadHTML(const std::string& html, const std::string& baseURL) {
    loadedHTML_.push_back({html, baseURL});
    // Without a base URL the navigation goes to about:blank; the HTML itself is only recorded.
    navigate(baseURL.empty() ? "about:blank" : baseURL, NavigationType::Other);
}

void HeadlessWebEngine::evaluateScript(const std::string& script) {
    evaluatedScripts_.push_back(script);
    if (scriptSink_) scriptSink_(script);
}

std::string HeadlessWebEngine::currentURL() const {
    // An empty history reads as the empty string.
    return history_.empty() ? std::string() : history_[historyIndex_];
}

void HeadlessWebEngine::reload() {
    const auto keep = retainOwner();
    // A reload does not touch history; it re-commits the current entry under the Reload type.
    if (!history_.empty() && askShouldStartLoad(currentURL(), NavigationType::Reload)) commitUnlessHeld();
}

void HeadlessWebEngine::goBack() {
    const auto keep = retainOwner();
    if (canGoBack() && askShouldStartLoad(history_[historyIndex_ - 1], NavigationType::BackForward)) {
        // The index moves only after the delegate agrees, so a refusal leaves history as it was.
        --historyIndex_;
        commitUnlessHeld();
    }
}

void HeadlessWebEngine::goForward() {
    const auto keep = retainOwner();
    if (canGoForward() && askShouldStartLoad(history_[historyIndex_ + 1], NavigationType::BackForward)) {
        ++historyIndex_;
        commitUnlessHeld();
    }
}

void HeadlessWebEngine::goBackToFirstItem() {
    const auto keep = retainOwner();
    if (canGoBack() && askShouldStartLoad(history_.front(), NavigationType::BackForward)) {
        historyIndex_ = 0;
        commitUnlessHeld();
    }
}

void HeadlessWebEngine::snapshot(WebView::SnapshotHandler handler) {
    // The weak pointer lets the post outlive the view; the handler is then never called.
    RunLoop::post([owner = std::weak_ptr<ui::View>(retainOwner()), handler = std::move(handler)] {
        if (const auto view = owner.lock()) handler(ui::renderToImage(*view));
    });
}

void HeadlessWebEngine::cookieHeader(const std::string& url, WebView::CookieHandler handler) {
    const auto address = Url::parse(url);
    // An unparseable URL or an unknown host gives an empty header, which is still delivered
    // asynchronously.
    const auto found = address ? cookies_.find(address->host) : cookies_.end();
    std::string header = found == cookies_.end() ? std::string() : found->second;
    RunLoop::post([owner = std::weak_ptr<ui::View>(retainOwner()), handler = std::move(handler),
                   header = std::move(header)] {
        if (owner.lock()) handler(header);
    });
}

bool HeadlessWebEngine::simulateNavigation(const std::string& url, NavigationType type) {
    return navigate(url, type);
}

bool HeadlessWebEngine::simulateScriptMessage(const std::string& handler, const std::string& text) {
    if (!messageHandlers_.contains(handler)) return false;
    reportScriptMessage(handler, text);
    return true;
}

void HeadlessWebEngine::simulateLoadStarted() {
    loading_ = true;
    reportStartLoad();
}

void HeadlessWebEngine::simulateLoadCommitted() { commit(); }

void HeadlessWebEngine::commit() {
    underWay_.reset();
    // The committed copies are what endUnderWay restores, so they must change only here.
    committedHistory_ = history_;
    committedIndex_ = historyIndex_;
    reportCommitLoad();
}

// A navigation let start replaces the one under way, which then brings no document.
void HeadlessWebEngine::commitUnlessHeld() {
    // The replaced navigation is reported only after the new one has committed or taken its place,
    // so delegates see the new state first.
    const auto replaced = std::exchange(underWay_, std::nullopt);
    if (holdCommits_) underWay_ = currentURL();
    else commit();
    if (replaced) reportNoDocument(*replaced);
}

void HeadlessWebEngine::endUnderWay() {
    if (!underWay_) return;
    const std::string url = *underWay_;
    underWay_.reset();
    // Back, forward and new entries made since the last commit are undone along with their index.
    history_ = committedHistory_;
    historyIndex_ = committedIndex_;
    loading_ = false;
    reportNoDocument(url);
}

void HeadlessWebEngine::simulateNoDocument() {
    const auto keep = retainOwner();
    endUnderWay();
}

void HeadlessWebEngine::stopLoading() {
    const auto keep = retainOwner();
    loading_ = false;
    endUnderWay();
}

bool HeadlessWebEngine::simulateRedirect(const std::string& url, NavigationType type) {
    const auto keep = retainOwner();
    const bool allowed = askShouldFollowRedirect(url, type);
    // With nothing under way only the delegate's answer is returned; history stays as it is.
    if (!underWay_) return allowed;
    if (!allowed) {
        endUnderWay();
    } else {
        // An allowed redirect rewrites the current entry in place instead of adding one, so going
        // back skips the old URL.
        history_[historyIndex_] = url;
        underWay_ = url;
    }
    return allowed;
}

bool HeadlessWebEngine::simulateFrameNavigation(const std::string& url, NavigationType type) {
    // Frame navigations only ask the delegate; they never touch history or loading state.
    return askShouldStartLoad(url, type);
}

bool HeadlessWebEngine::simulateFrameRedirect(const std::string& url, NavigationType type) {
    return askShouldFollowRedirect(url, type);
}

void HeadlessWebEngine::simulateFrameNoDocument(const std::string& url) { noteAnswer(url, false); }

void HeadlessWebEngine::simulateFrameDocument(const std::string& url) { noteAnswer(url, true); }

void HeadlessWebEngine::simulateLoadFinished() {
    loading_ = false;
    reportFinishLoad();
}

void HeadlessWebEngine::simulateLoadFailed(const std::string& error) {
    const auto keep = retainOwner();
    endUnderWay();
    loading_ = false;
    reportFailLoad(error);
}

bool HeadlessWebEngine::navigate(const std::string& url, NavigationType type) {
    const auto keep = retainOwner();
    if (!askShouldStartLoad(url, type)) return false;
    // Example: history [a, b, c] at index 0 and navigating to d gives [a] and then [a, d] at index
    // 1.
    if (!history_.empty()) history_.resize(historyIndex_ + 1);
    history_.push_back(url);
    historyIndex_ = history_.size() - 1;
    commitUnlessHeld();
    return true;
}

}  // namespace platform
