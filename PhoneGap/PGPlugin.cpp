#include "PhoneGap/PGPlugin.h"

#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/runtime/Notifications.h"

#include <utility>

PGPlugin::~PGPlugin() { platform::Notifications::center().removeObserver(this); }

void PGPlugin::initWithWebView(const std::shared_ptr<VantoroWebView>& webView) {
    VantoroCommand::initWithWebView(webView);
    auto& center = platform::Notifications::center();
    center.observe(platform::kApplicationWillTerminateNotification, this,
                   [this](const nlohmann::json&) { onAppTerminate(); });
    center.observe(platform::kApplicationDidReceiveMemoryWarningNotification, this,
                   [this](const nlohmann::json&) { onMemoryWarning(); });
    center.observe(kHandleOpenURLNotification, this, [this](const nlohmann::json& userInfo) { handleOpenURL(userInfo); });
}

void PGPlugin::writeJavascript(std::string script) const { injectGuarded(guarded(script)); }

// Only a page that loaded the PhoneGap library knows the names these scripts call; any other
// page of this web view (the container's own, or one the user went on to) passes them by.
std::string PGPlugin::guarded(const std::string& script) {
    std::string text;
    text.reserve(script.size() + 24);
    return text.append("if (window.PhoneGap) {").append(script).append("}");
}

void PGPlugin::injectGuarded(std::string guardedScript) const {
    if (const auto view = webView()) view->injectJS(std::move(guardedScript));
}

VantoroDelegate* PGPlugin::appDelegate() { return VantoroDelegate::sharedDelegate(); }

std::shared_ptr<VantoroViewController> PGPlugin::appViewController() {
    const auto* delegate = appDelegate();
    return delegate ? delegate->viewController : nullptr;
}
