#pragma once

#include <memory>
#include <string>

class VantoroWebView;

// What the application delegate's update worker asks of the OAuth command (found by its name,
// "VantoroOAuth", in the main web view's command cache): take the key that deciphers the
// application's OAuth service settings. Main thread only.
class OAuthServiceSetup {
public:
    static constexpr const char* kClassName = "VantoroOAuth";

    virtual ~OAuthServiceSetup() = default;
    virtual void initializeServiceData(const std::string& key) = 0;
};

// The web view's OAuth command; null, with the lookup's log line, while no command of that name
// exists.
std::shared_ptr<OAuthServiceSetup> oauthServiceSetup(VantoroWebView& webView);
