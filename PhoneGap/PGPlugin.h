#pragma once

#include "core/bridge/VantoroCommand.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

class VantoroDelegate;
class VantoroViewController;

// The base of every PhoneGap plugin: a command stored in its web view under a service name,
// answering the page library through scripts, and told of the application's end, of memory
// warnings and of opened addresses.
class PGPlugin : public VantoroCommand, public std::enable_shared_from_this<PGPlugin> {
public:
    // Posted (by nothing in the container yet) with an opened address; plugins may listen.
    static constexpr const char* kHandleOpenURLNotification = "PGPluginHandleOpenURLNotification";

    PGPlugin() = default;
    ~PGPlugin() override;

    // Plugins with set-up of their own override this and call it first.
    void initWithWebView(const std::shared_ptr<VantoroWebView>& webView) override;

    // Evaluates the script in the plugin's page, after whatever was queued before it, on the
    // main thread; from any thread. Nothing happens once the web view has gone, nor in a page
    // without the PhoneGap library.
    void writeJavascript(std::string script) const;
    // The two halves of writeJavascript, for answers whose script a worker makes: the script as
    // the page evaluates it (any thread), and its injection (main thread or any other).
    static std::string guarded(const std::string& script);
    void injectGuarded(std::string guardedScript) const;

    static VantoroDelegate* appDelegate();
    // The master view controller, on which plugins present their screens; null without one.
    static std::shared_ptr<VantoroViewController> appViewController();

protected:
    virtual void onAppTerminate() {}
    virtual void onMemoryWarning() {}
    virtual void handleOpenURL(const nlohmann::json& userInfo) { (void)userInfo; }
};
