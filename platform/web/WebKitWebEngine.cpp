#include "platform/io/Json.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/ui/CairoPixels.h"
#include "platform/ui/GtkBackend.h"
#include "platform/web/WebEngine.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
namespace {

// One web context for the process: every web view shares its cache and web processes.
WebKitWebContext* sharedWebContext() {
    static WebKitWebContext* context = [] {
        WebKitWebContext* created = webkit_web_context_new();
        webkit_web_context_set_cache_model(created, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        // Every cookie, a frame's from another site too (a sign-in widget, an ad), as the
        // container always has; WebKit's own default refuses those.
        webkit_cookie_manager_set_accept_policy(webkit_web_context_get_cookie_manager(created),
                                                WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
        return created;
    }();
    return context;
}

// The web views alive, oldest first.
std::vector<WebKitWebView*>& liveWebViews() {
    static std::vector<WebKitWebView*> views;
    return views;
}

// Every web view of the process shares one web process, as the views of a phone application
// share the application's engine: a process of its own would cost each overlay about 48 MB
// while it waits hidden. Each view still has its own settings and content manager, so a
// message handler reaches its own view's pages only. Navigations to another site may still
// move a view to a process of its own.
WebKitWebView* newWebView() {
    auto& views = liveWebViews();
    gpointer created = views.empty()
                           ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedWebContext(), nullptr)
                           : g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", views.front(), nullptr);
    auto* webView = WEBKIT_WEB_VIEW(created);
    g_object_ref_sink(webView);
    views.push_back(webView);
    return webView;
}

void releaseWebView(WebKitWebView* webView) {
    std::erase(liveWebViews(), webView);
    g_object_unref(webView);
}

NavigationType toNavigationType(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkClicked;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
        case WEBKIT_NAVIGATION_TYPE_OTHER: break;
    }
    return NavigationType::Other;
}

// A load ended by another navigation, by stopLoading or by a refused response is no
// failure of the page: the delegate hears nothing of it.
bool isInterruption(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

// As WebKit reads Content-Disposition: the type before any parameter, in any letter case.
bool isAttachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!disposition) return false;
    gchar* type = g_strstrip(g_strndup(disposition, std::strcspn(disposition, ";")));
    const bool attachment = g_ascii_strcasecmp(type, "attachment") == 0;
    g_free(type);
    return attachment;
}

bool isNoContent(WebKitURIResponse* response) {
    const guint status = webkit_uri_response_get_status_code(response);
    return status == SOUP_STATUS_NO_CONTENT || status == SOUP_STATUS_RESET_CONTENT;
}

void onScriptEvaluated(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        VTLog("WebView: script failed: %s", error->message);
        g_error_free(error);
        return;
    }
    g_object_unref(value);
}

// The web view's widget peer: the page itself paints the background, so a clear view
// shows what lies beneath.
class WebKitViewPeer : public ui::GtkViewPeer {
public:
    explicit WebKitViewPeer(WebKitWebView* webView) : GtkViewPeer(GTK_WIDGET(webView)), webView_(webView) {}

    void setBackgroundColor(const ui::Color& color) override {
        const GdkRGBA rgba{color.r, color.g, color.b, color.a};
        webkit_web_view_set_background_color(webView_, &rgba);
    }

private:
    WebKitWebView* webView_;
};

class WebKitWebEngine : public WebEngine {
public:
    explicit WebKitWebEngine(WebView& owner)
        : WebEngine(owner), webView_(newWebView()) {
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(webView_), TRUE);
        g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
        g_signal_connect(webView_, "load-changed", G_CALLBACK(onLoadChanged), this);
        g_signal_connect(webView_, "load-failed", G_CALLBACK(onLoadFailed), this);
    }

    ~WebKitWebEngine() override {
        g_cancellable_cancel(requests_);
        g_object_unref(requests_);
        g_signal_handlers_disconnect_by_data(webView_, this);
        for (const auto& [name, handler] : messageHandlers_) g_signal_handler_disconnect(contentManager(), handler->signal);
        releaseWebView(webView_);
    }

    std::unique_ptr<ui::ViewPeer> createPeer() override { return std::make_unique<WebKitViewPeer>(webView_); }

    void loadURL(const std::string& url) override { webkit_web_view_load_uri(webView_, url.c_str()); }

    void loadHTML(const std::string& html, const std::string& baseURL) override {
        webkit_web_view_load_html(webView_, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
    }

    // WebKit sends evaluations to the web process in call order, and runs them in that order.
    void evaluateScript(const std::string& script) override {
        webkit_web_view_evaluate_javascript(webView_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, onScriptEvaluated, nullptr);
    }

    std::string currentURL() const override {
        const char* uri = webkit_web_view_get_uri(webView_);
        return uri ? uri : "";
    }

    std::string userAgent() const override {
        const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(webView_));
        return agent ? agent : "";
    }

    void reload() override { webkit_web_view_reload(webView_); }
    void stopLoading() override { webkit_web_view_stop_loading(webView_); }
    void goBack() override { webkit_web_view_go_back(webView_); }
    bool isLoading() const override { return webkit_web_view_is_loading(webView_); }

    void goBackToFirstItem() override {
        WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(webView_);
        GList* back = webkit_back_forward_list_get_back_list(list);
        const int steps = static_cast<int>(g_list_length(back));
        g_list_free(back);
        if (steps > 0) {
            webkit_web_view_go_to_back_forward_list_item(webView_, webkit_back_forward_list_get_nth_item(list, -steps));
        }
    }

    // A snapshot that ends after the engine is cancelled and hands nothing over.
    void snapshot(WebView::SnapshotHandler handler) override {
        auto pending = std::make_unique<WebView::SnapshotHandler>(std::move(handler));
        webkit_web_view_get_snapshot(webView_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                     requests_, onSnapshot, pending.release());
    }

    // The session's cookies for the address, as WebKit itself would send them.
    void cookieHeader(const std::string& url, WebView::CookieHandler handler) override {
        auto pending = std::make_unique<WebView::CookieHandler>(std::move(handler));
        WebKitCookieManager* cookies =
            webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(webView_));
        webkit_cookie_manager_get_cookies(cookies, url.c_str(), requests_, onCookies, pending.release());
    }
    void goForward() override { webkit_web_view_go_forward(webView_); }
    bool canGoBack() const override { return webkit_web_view_can_go_back(webView_); }
    bool canGoForward() const override { return webkit_web_view_can_go_forward(webView_); }

    // Each web view has a content manager of its own, so a handler reaches this view's pages only.
    void registerScriptMessageHandler(const std::string& name) override {
        if (messageHandlers_.contains(name)) return;
        auto handler = std::make_unique<MessageHandler>(MessageHandler{this, name, 0});
        const std::string signal = "script-message-received::" + name;
        // Connected before registering, so no message can arrive unheard.
        handler->signal = g_signal_connect(contentManager(), signal.c_str(), G_CALLBACK(onScriptMessage), handler.get());
        webkit_user_content_manager_register_script_message_handler(contentManager(), name.c_str());
        messageHandlers_[name] = std::move(handler);
    }

    void unregisterScriptMessageHandler(const std::string& name) override {
        const auto found = messageHandlers_.find(name);
        if (found == messageHandlers_.end()) return;
        webkit_user_content_manager_unregister_script_message_handler(contentManager(), name.c_str());
        g_signal_handler_disconnect(contentManager(), found->second->signal);
        messageHandlers_.erase(found);
    }

private:
    struct MessageHandler {
        WebKitWebEngine* engine;
        std::string name;
        gulong signal;
    };

    WebKitUserContentManager* contentManager() const { return webkit_web_view_get_user_content_manager(webView_); }

    // A script text, every code unit of it: the engine's own UTF-8 conversion stops at a NUL or a
    // lone surrogate, its JSON form writes both out as escapes. Nothing for a lone surrogate.
    static std::optional<std::string> wholeText(JSCValue* text) {
        char* quoted = jsc_value_to_json(text, 0);
        const auto parsed = quoted ? Json::parse(quoted) : std::nullopt;
        g_free(quoted);
        if (!parsed || !parsed->is_string()) return std::nullopt;
        return parsed->get<std::string>();
    }

    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
        const auto* handler = static_cast<const MessageHandler*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(message);
        if (!jsc_value_is_string(value)) {
            VTLog("WebView: message to '%s' dropped: not a text", handler->name.c_str());
            return;
        }
        const auto received = wholeText(value);
        if (!received) {
            VTLog("WebView: message to '%s' dropped: it holds a lone surrogate, which no UTF-8 text can",
                  handler->name.c_str());
            return;
        }
        // Copied: the delegate may unregister the handler while it answers.
        const std::string name = handler->name;
        handler->engine->reportScriptMessage(name, *received);
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
        auto* engine = static_cast<WebKitWebEngine*>(self);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            return engine->decideFrameResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string url = uri ? uri : "";
        const NavigationType navigationType = toNavigationType(webkit_navigation_action_get_navigation_type(action));
        // The delegate may release the web view while it answers: kept until the end.
        const auto keep = engine->retainOwner();
        const bool allowed = webkit_navigation_action_is_redirect(action)
                                 ? engine->askShouldFollowRedirect(url, navigationType)
                                 : engine->askShouldStartLoad(url, navigationType);
        if (!allowed) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        webkit_policy_decision_use(decision);
        // No window is made for a new one ("create" is not handled): this page gets nothing.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) engine->reportNoDocument(url);
        return TRUE;
    }

    // A frame's answer that brings no document is decided here, so that the delegate hears of it
    // for certain; the decisions are WebKit's own but for a 204 or 205, which a frame then simply
    // keeps its document for, as the main frame does. The main frame's endings come as failures.
    // WebKit asks again for each part of a multipart answer: only a navigation's first answer can
    // end it without a document.
    gboolean decideFrameResponse(WebKitResponsePolicyDecision* decision) {
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
        const std::string url = uri ? uri : "";
        if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
            // Answered, so redirected no more; should WebKit's own decision bring no document,
            // the load fails before its commit and that ends the navigation.
            noteAnswer(url, true);
            return FALSE;
        }
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
        if (isAttachment(response)) {
            webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
        } else if (isNoContent(response) || !webkit_response_policy_decision_is_mime_type_supported(decision)) {
            webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        } else {
            noteAnswer(url, true);
            return FALSE;
        }
        if (noteAnswer(url, false)) {
            VTLog("WebView: a frame's answer from %s brings no document", loggableAddress(url).c_str());
        } else {
            VTLog("WebView: a further answer of %s in a frame ends nothing: the frame keeps its document",
                  loggableAddress(url).c_str());
        }
        return TRUE;
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* engine = static_cast<WebKitWebEngine*>(self);
        if (event == WEBKIT_LOAD_STARTED) {
            engine->loadFailed_ = false;
            engine->reportStartLoad();
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            engine->reportCommitLoad();
        } else if (event == WEBKIT_LOAD_FINISHED && !engine->loadFailed_) {
            engine->reportFinishLoad();
        }
    }

    // Always handled here, so WebKit shows no error page of its own: the page stays as it
    // was and the delegate decides what to show.
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self) {
        auto* engine = static_cast<WebKitWebEngine*>(self);
        // WebKit still sends FINISHED after a failure; the delegate hears only the failure.
        engine->loadFailed_ = true;
        const auto keep = engine->retainOwner();  // while the delegate hears both
        // Ended before its commit (a 204 or 205, a download, a type no page shows, a stop, a
        // failure): the page keeps its document.
        if (event != WEBKIT_LOAD_COMMITTED) engine->reportNoDocument(uri ? uri : "");
        if (isInterruption(error)) {
            VTLog("WebView: load of %s interrupted: %s", uri ? uri : "", error->message);
        } else {
            engine->reportFailLoad(error->message);
        }
        return TRUE;
    }

    static void onCookies(GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<WebView::CookieHandler> handler(static_cast<WebView::CookieHandler*>(data));
        GError* error = nullptr;
        GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        if (error) {
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            VTLog("WebView: no cookies: %s", error->message);
            g_error_free(error);
            if (!cancelled) (*handler)(std::string());
            return;
        }
        std::string header;
        for (GList* item = cookies; item; item = item->next) {
            auto* cookie = static_cast<SoupCookie*>(item->data);
            if (!header.empty()) header += "; ";
            header += std::string(soup_cookie_get_name(cookie)) + "=" + soup_cookie_get_value(cookie);
        }
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        (*handler)(header);
    }

    static void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<WebView::SnapshotHandler> handler(static_cast<WebView::SnapshotHandler*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            VTLog("WebView: no snapshot: %s", error->message);
            g_error_free(error);
            if (!cancelled) (*handler)(ui::Image());
            return;
        }
        (*handler)(ui::imageOfSurface(surface));
        cairo_surface_destroy(surface);
    }

    WebKitWebView* webView_;
    // Snapshots and cookie queries still under way: cancelled with the engine.
    GCancellable* requests_ = g_cancellable_new();
    bool loadFailed_ = false;
    std::map<std::string, std::unique_ptr<MessageHandler>> messageHandlers_;
};

}  // namespace

std::unique_ptr<WebEngine> makeWebKitEngine(WebView& owner) { return std::make_unique<WebKitWebEngine>(owner); }

}  // namespace platform
