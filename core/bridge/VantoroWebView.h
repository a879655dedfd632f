#pragma once

#include "core/bridge/CommandArguments.h"
#include "core/bridge/InvokedCommand.h"
#include "core/bridge/PageInitScript.h"
#include "core/bridge/VantoroCommand.h"
#include "core/bridge/VantoroModule.h"
#include "core/config/AppConfig.h"
#include "platform/runtime/GuardedShared.h"
#include "platform/web/WebView.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ContainerHost;
class RemoteBlockPolicy;

// The web view that shows an application's pages and carries the script bridge: it is its
// own platform delegate, turns "vantoro://" navigations into command calls, keeps one object
// of each command class it has used, and lets native code answer through injectJS.
//
// Make it with create(). The bridge and the page operations run on the main thread; injectJS,
// the config, bIsOrvinePush and the command lookup may be used from any thread.
class VantoroWebView : public platform::WebView, private platform::WebViewDelegate {
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    // Pages hand their bridge calls to the handler of this name when they have it
    // (window.webkit.messageHandlers.vantoro), and navigate to the call's address otherwise.
    static constexpr const char* kBridgeMessageHandler = "vantoro";
    // The device command's class: the remote-page policy and the device properties.
    static constexpr const char* kDeviceCommand = "VantoroDevice";

    static std::shared_ptr<VantoroWebView> create(platform::ui::Rect frame = {});

    VantoroWebView(ConstructionKey, platform::ui::Rect frame);
    ~VantoroWebView() override;

    // The host's delegate, asked about the navigations the bridge leaves to it and told of
    // load starts and failures. Non-owning: the host outlives its web view or clears it first.
    // (The platform delegate slot always holds this web view itself.)
    void setDelegate(platform::WebViewDelegate* userDelegate) { userDelegate_ = userDelegate; }
    platform::WebViewDelegate* delegate() const { return userDelegate_; }

    // The configuration of the application shown here; null until the application delegate
    // sets it. Safe from any thread.
    std::shared_ptr<AppConfig> config() const { return config_.load(); }
    void setConfig(std::shared_ptr<AppConfig> config) { config_.store(std::move(config)); }

    // Marks the web view that shows the companion browser's push messages.
    bool bIsOrvinePush() const { return bIsOrvinePush_.load(); }
    void setBIsOrvinePush(bool value) { bIsOrvinePush_.store(value); }

    // Runs the call's script command; false when the call names no class and method.
    bool execute(const InvokedCommand& command);
    // The object of the named command class for this web view, created on first use; null,
    // with a log line, when no command class has that name.
    VantoroCommandPtr getCommandInstance(const std::string& className);
    // Stores a ready command object under a name, replacing any earlier one.
    void registerCommand(VantoroCommandPtr command, const std::string& name);
    // The object stored under that name, or null; unlike getCommandInstance it creates nothing.
    VantoroCommandPtr findCommand(const std::string& name) const;
    // The module created for this web view under that class name, or null.
    VantoroModulePtr getModuleInstance(const std::string& className) const;

    // Queues the script for evaluation in this page on the main thread and returns at once.
    // Callable from any thread; scripts queued from one thread run in the order queued.
    void injectJS(std::string script);

    // Posted on the main thread after each page of any of these web views has loaded.
    static constexpr const char* kPageDidLoadNotification = "VantoroWebViewPageDidLoad";

    // Loads the configured application's start page from the local server.
    void runApp();
    // Leaves the page and stops what the page had running, before an install replaces it.
    void clearApp();
    // Logs a page event (such as "/device/start.event") through the analytics command.
    void autoLogEvent(const std::string& path, const std::optional<std::string>& query);

    // From the configuration; empty without one.
    std::string webRoot() const;
    std::string baseDirectory() const;
    std::string appDirectory() const;

    void registerKeyboardListener();
    void unregisterKeyboardListener();

private:
    // platform::WebViewDelegate
    bool shouldStartLoad(platform::WebView& webView, const std::string& url, platform::NavigationType type) override;
    void didStartLoad(platform::WebView& webView) override;
    void didCommitLoad(platform::WebView& webView) override;
    void didFinishLoad(platform::WebView& webView) override;
    void didFailLoad(platform::WebView& webView, const std::string& error) override;
    void didEndWithoutDocument(platform::WebView& webView, const std::string& url) override;
    void didReceiveScriptMessage(platform::WebView& webView, const std::string& handler,
                                 const std::string& text) override;

    void initialize();
    void createModules();
    std::shared_ptr<VantoroWebView> self();
    // Runs a script command of the named class, or logs why it cannot.
    void invoke(const std::string& className, const std::string& methodName, const Arguments& arguments,
                const Options& options);
    // Runs the address as a bridge call when it is one; false, running nothing, otherwise.
    bool takeBridgeCall(const std::string& url);
    // Whether a navigation that is no bridge call may load.
    bool decideNavigation(const std::string& url, platform::NavigationType type);
    void noteDocument(const std::string& url);
    // A document the page's navigations were let load, with the number of those navigations.
    struct NotedDocument {
        std::string url;
        int navigations;
    };
    std::vector<NotedDocument>::iterator notedDocument(const std::string& url);
    // Whether the documents that may have made the call may make it; false, logged, when the
    // host refuses one of them.
    bool answersCaller(const InvokedCommand& command);
    // The first of those documents that the host does not trust; nothing when it trusts all.
    std::optional<std::string> untrustedCaller(const ContainerHost& host) const;
    // The answer when remote-page blocking decides the navigation; nothing when it leaves it.
    std::optional<bool> decideRemoteBlocking(const std::string& url);
    void keyboardEvent(const char* eventName);
    // Tells the page who it is and what the container holds, after every load.
    void injectPageInit();
    PageInitScript::State pageInitState();

    platform::WebViewDelegate* userDelegate_ = nullptr;
    platform::GuardedShared<AppConfig> config_;
    std::atomic<bool> bIsOrvinePush_{false};
    // The main frame's committed document and the documents the page's navigations were let
    // load since it committed (main thread).
    std::string committedDocument_;
    std::vector<NotedDocument> documentsSinceCommit_;
    // The last document whose calls were refused (main thread).
    std::string refusedDocument_;

    // Commands may be looked up by native code off the main thread; a command's set-up may
    // itself look up another command, hence the recursive lock.
    mutable std::recursive_mutex commandsMutex_;
    std::map<std::string, VantoroCommandPtr> commandObjects_;
    std::map<std::string, VantoroModulePtr> moduleObjects_;
};
