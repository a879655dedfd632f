#pragma once

#include "platform/ui/ViewPeer.h"
#include "platform/web/OpenNavigations.h"
#include "platform/web/WebView.h"

#include <memory>
#include <string>

namespace platform {

// The engine behind a WebView. Engines report navigations and loads through the protected
// helpers, which pass them to the web view's delegate.
class WebEngine {
public:
    explicit WebEngine(WebView& owner) : owner_(owner) {}
    virtual ~WebEngine() = default;
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;

    // The widget side of the web view; called once, before the view is built.
    virtual std::unique_ptr<ui::ViewPeer> createPeer() = 0;
    virtual void loadURL(const std::string& url) = 0;
    virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
    virtual void evaluateScript(const std::string& script) = 0;
    virtual std::string currentURL() const = 0;
    virtual std::string userAgent() const = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void goBackToFirstItem() = 0;
    virtual bool isLoading() const = 0;
    virtual void snapshot(WebView::SnapshotHandler handler) = 0;
    virtual void cookieHeader(const std::string& url, WebView::CookieHandler handler) = 0;
    virtual void registerScriptMessageHandler(const std::string& handler) = 0;
    virtual void unregisterScriptMessageHandler(const std::string& handler) = 0;

protected:
    // Holds the web view while an engine works on after asking its delegate, which may drop it.
    std::shared_ptr<ui::View> retainOwner() const { return owner_.weak_from_this().lock(); }
    // A navigation the delegate lets start is open until it ends, commits or is redirected.
    bool askShouldStartLoad(const std::string& url, NavigationType type);
    // A navigation under way is redirected to url: the delegate is asked, and the address the
    // navigation leaves, which brought no document, is reported as such once known.
    bool askShouldFollowRedirect(const std::string& url, NavigationType type);
    // An answer from url to a navigation of some frame; whether it was the navigation's first. A
    // first answer that brings no document ends the navigation; any later one (a further part of
    // a multipart answer) ends nothing, as the navigation has shown its document.
    bool noteAnswer(const std::string& url, bool bringsDocument);
    // A navigation open at url ended before it showed anything; nothing when none is open there.
    void reportNoDocument(const std::string& url);
    void reportStartLoad();
    void reportCommitLoad();
    void reportFinishLoad();
    void reportFailLoad(const std::string& error);
    void reportScriptMessage(const std::string& handler, const std::string& text);

private:
    void tellNoDocument(const std::string& url);

    WebView& owner_;
    OpenNavigations open_;
};

// The engine for the current ui backend.
std::unique_ptr<WebEngine> makeWebEngine(WebView& owner);
// The WebKitGTK engine; only valid once GTK is initialised.
std::unique_ptr<WebEngine> makeWebKitEngine(WebView& owner);

}  // namespace platform
