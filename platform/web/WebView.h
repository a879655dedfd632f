#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <functional>

#include <memory>
#include <string>

namespace platform {

enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebView;

// Told about every navigation and page load of a web view; the defaults allow everything.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked before any frame of the page goes to url (main frame, iframes, new windows).
    virtual bool shouldStartLoad(WebView& webView, const std::string& url, NavigationType type);
    virtual void didStartLoad(WebView& webView);
    // The main frame shows the new document from now on: currentURL() is its address. Until
    // then the document before it stays live, whatever address is being loaded.
    virtual void didCommitLoad(WebView& webView);
    virtual void didFinishLoad(WebView& webView);
    virtual void didFailLoad(WebView& webView, const std::string& error);
    // A navigation the delegate let start to url brought no document from there: it was
    // redirected on (heard once for each address it leaves), its first answer was a 204 or 205,
    // a download or nothing a frame shows, it was stopped or failed before it committed, or it
    // asked for a new window, which is not made. Once a navigation has shown a document, nothing
    // later in it (a further part of a multipart answer, a stop) is heard; nor is anything the
    // engine cannot place for certain, nor a frame's navigation that is stopped or fails, which
    // the engine does not report. The frame keeps the document it had.
    virtual void didEndWithoutDocument(WebView& webView, const std::string& url);
    // A text the page posted to a handler the web view registered
    // (window.webkit.messageHandlers.<handler>.postMessage(text)); messages that are no text
    // are dropped.
    virtual void didReceiveScriptMessage(WebView& webView, const std::string& handler, const std::string& text);
};

class HeadlessWebEngine;
class WebEngine;

// A view showing web pages, made with the engine of the current ui backend: WebKitGTK on
// GTK, a recording engine when headless. Every call belongs on the main thread.
class WebView : public ui::View {
public:
    static std::shared_ptr<WebView> create(ui::Rect frame = {});

    explicit WebView(ui::Rect frame = {});
    ~WebView() override;

    // Non-owning: the delegate must outlive the web view or be cleared first.
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }
    WebViewDelegate* delegate() const { return delegate_; }

    void loadURL(const std::string& url);
    void loadHTML(const std::string& html, const std::string& baseURL);
    // Runs the script in the current page; scripts run in the order of these calls. The
    // result is not returned; script errors are logged.
    void evaluateScript(const std::string& script);
    std::string currentURL() const;
    // The User-Agent text the engine sends with its own requests.
    std::string userAgent() const;
    void reload();
    void stopLoading();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    // Back to the first page of the history, in one step.
    void goBackToFirstItem();
    // Between the start of a load and its end (finished, failed or stopped).
    bool isLoading() const;
    // A picture of the visible page, handed over later on the main thread; an empty one when
    // none could be taken. Nothing is handed over once the web view is gone.
    using SnapshotHandler = std::function<void(ui::Image picture)>;
    void snapshot(SnapshotHandler handler);
    // The Cookie header the engine would send with its own request to the address ("a=1; b=2",
    // empty for none), handed over later on the main thread; nothing once the web view is gone.
    using CookieHandler = std::function<void(std::string header)>;
    void cookieHeader(const std::string& url, CookieHandler handler);

    // Gives pages a handler of that name for posting texts to the delegate; it lasts across
    // loads until removed. Only the container's own pages should get one.
    void registerScriptMessageHandler(const std::string& handler);
    void unregisterScriptMessageHandler(const std::string& handler);

    // The headless engine, through which tests drive navigations and loads; nullptr on WebKit.
    HeadlessWebEngine* headless();

private:
    friend class WebEngine;
    WebView(ui::Rect frame, std::unique_ptr<WebEngine> engine);

    WebViewDelegate* delegate_ = nullptr;
    std::unique_ptr<WebEngine> engine_;
};

}  // namespace platform
