/*
 * Connects a WebView to its engine and to its delegate. The view hands every control call to the
 * WebEngine it owns, and the engine's ask and report methods turn engine events into delegate
 * calls. Each delegate call happens inside a method that first takes a retainOwner handle. The
 * open_ tracker holds the navigations the delegate allowed and answers whether one ended without a
 * document; a commit empties it. Under the GTK backend the engine is WebKit; any other backend
 * gets the headless recording engine.
 */
#include "platform/web/WebView.h"

#include "platform/web/HeadlessWebEngine.h"
#include "platform/web/WebEngine.h"

namespace platform {

// By default every navigation is allowed and every notice is ignored, so a delegate overrides only
// the calls it needs.
bool WebViewDelegate::shouldStartLoad(WebView&, const std::string&, NavigationType) { return true; }
void WebViewDelegate::didStartLoad(WebView&) {}
void WebViewDelegate::didCommitLoad(WebView&) {}
void WebViewDelegate::didFinishLoad(WebView&) {}
void WebViewDelegate::didFailLoad(WebView&, const std::string&) {}
void WebViewDelegate::didEndWithoutDocument(WebView&, const std::string&) {}
void WebViewDelegate::didReceiveScriptMessage(WebView&, const std::string&, const std::string&) {}

// Chosen once for each view, when it is built: WebKit only under the GTK backend, the headless
// engine for any other backend.
std::unique_ptr<WebEngine> makeWebEngine(WebView& owner) {
    if (ui::backend() == ui::Backend::Gtk) return makeWebKitEngine(owner);
    return std::make_unique<HeadlessWebEngine>(owner);
}

// The delegate may drop the last reference to the web view while it answers; the view
// stays alive until the call returns.
bool WebEngine::askShouldStartLoad(const std::string& url, NavigationType type) {
    const auto keep = retainOwner();
    // No delegate means the load is allowed; the tracker records only navigations that were
    // allowed.
    const bool allowed = !owner_.delegate_ || owner_.delegate_->shouldStartLoad(owner_, url, type);
    if (allowed) open_.started(url);
    return allowed;
}

bool WebEngine::askShouldFollowRedirect(const std::string& url, NavigationType type) {
    const auto keep = retainOwner();
    // A redirect asks the delegate the same question as a new load. The address the navigation
    // leaves, if open_.redirected returns one, is reported as ending without a document, whether
    // or not the redirect itself is allowed.
    const bool allowed = !owner_.delegate_ || owner_.delegate_->shouldStartLoad(owner_, url, type);
    if (const auto left = open_.redirected(url, allowed)) tellNoDocument(*left);
    return allowed;
}

bool WebEngine::noteAnswer(const std::string& url, bool bringsDocument) {
    // Only the first answer for a tracked url counts, and later ones return false; a first answer
    // that brings no document ends the navigation here.
    if (!open_.firstAnswer(url)) return false;
    if (!bringsDocument) reportNoDocument(url);
    return true;
}

void WebEngine::reportNoDocument(const std::string& url) {
    // The delegate hears of it only when open_.end reports the url as still open.
    if (open_.end(url)) tellNoDocument(url);
}

void WebEngine::reportStartLoad() {
    const auto keep = retainOwner();
    if (owner_.delegate_) owner_.delegate_->didStartLoad(owner_);
}

void WebEngine::reportCommitLoad() {
    const auto keep = retainOwner();
    // Emptied before the delegate is told, so nothing recorded before the commit can later be
    // reported as ending without a document.
    open_.clear();
    if (owner_.delegate_) owner_.delegate_->didCommitLoad(owner_);
}

void WebEngine::reportFinishLoad() {
    const auto keep = retainOwner();
    if (owner_.delegate_) owner_.delegate_->didFinishLoad(owner_);
}

void WebEngine::reportFailLoad(const std::string& error) {
    const auto keep = retainOwner();
    if (owner_.delegate_) owner_.delegate_->didFailLoad(owner_, error);
}

void WebEngine::tellNoDocument(const std::string& url) {
    const auto keep = retainOwner();
    if (owner_.delegate_) owner_.delegate_->didEndWithoutDocument(owner_, url);
}

void WebEngine::reportScriptMessage(const std::string& handler, const std::string& text) {
    const auto keep = retainOwner();
    if (owner_.delegate_) owner_.delegate_->didReceiveScriptMessage(owner_, handler, text);
}

std::shared_ptr<WebView> WebView::create(ui::Rect frame) { return std::make_shared<WebView>(frame); }

// The engine receives a reference to this view before any part of the view is built, so at that
// point it may only keep the reference, not use the view.
WebView::WebView(ui::Rect frame) : WebView(frame, makeWebEngine(*this)) {}

// The View base is built first, from engine->createPeer(), and only afterwards does engine_ take
// over the engine.
WebView::WebView(ui::Rect frame, std::unique_ptr<WebEngine> engine)
    : View(frame, engine->createPeer()), engine_(std::move(engine)) {}

WebView::~WebView() = default;

void WebView::loadURL(const std::string& url) { engine_->loadURL(url); }
void WebView::loadHTML(const std::string& html, const std::string& baseURL) { engine_->loadHTML(html, baseURL); }
void WebView::evaluateScript(const std::string& script) { engine_->evaluateScript(script); }
std::string WebView::currentURL() const { return engine_->currentURL(); }
std::string WebView::userAgent() const { return engine_->userAgent(); }
void WebView::reload() { engine_->reload(); }
void WebView::stopLoading() { engine_->stopLoading(); }
void WebView::goBack() { engine_->goBack(); }
void WebView::goForward() { engine_->goForward(); }
bool WebView::canGoBack() const { return engine_->canGoBack(); }

void WebView::goBackToFirstItem() { engine_->goBackToFirstItem(); }

bool WebView::isLoading() const { return engine_->isLoading(); }

void WebView::snapshot(SnapshotHandler handler) { engine_->snapshot(std::move(handler)); }

void WebView::cookieHeader(const std::string& url, CookieHandler handler) {
    engine_->cookieHeader(url, std::move(handler));
}
bool WebView::canGoForward() const { return engine_->canGoForward(); }
void WebView::registerScriptMessageHandler(const std::string& handler) { engine_->registerScriptMessageHandler(handler); }
void WebView::unregisterScriptMessageHandler(const std::string& handler) {
    engine_->unregisterScriptMessageHandler(handler);
}

// nullptr whenever the engine is anything other than the headless one.
HeadlessWebEngine* WebView::headless() { return dynamic_cast<HeadlessWebEngine*>(engine_.get()); }

}  // namespace platform
