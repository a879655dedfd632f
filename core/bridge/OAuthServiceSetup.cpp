#include "core/bridge/OAuthServiceSetup.h"

#include "core/bridge/VantoroWebView.h"

std::shared_ptr<OAuthServiceSetup> oauthServiceSetup(VantoroWebView& webView) {
    return std::dynamic_pointer_cast<OAuthServiceSetup>(webView.getCommandInstance(OAuthServiceSetup::kClassName));
}
