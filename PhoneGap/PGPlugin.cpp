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

void PGPlugin::writeJavascript(std::string script) const {
    if (const auto view = webView()) view->injectJS(std::move(script));
}

VantoroDelegate* PGPlugin::appDelegate() { return VantoroDelegate::sharedDelegate(); }

std::shared_ptr<VantoroViewController> PGPlugin::appViewController() {
    const auto* delegate = appDelegate();
    return delegate ? delegate->viewController : nullptr;
}
