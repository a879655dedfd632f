#pragma once

#include "core/bridge/OAuthServiceSetup.h"
#include "core/bridge/PageInitContributor.h"
#include "core/bridge/VantoroCommand.h"
#include "platform/oauth/OAuthSignInViewController.h"
#include "services/social/OAuthServicesData.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

// The page's request in progress.
struct VerificationCallbackData {
    std::string service;
    std::string url;
    std::string iden;
    std::string method;
    std::string body;
    std::string headers;
};

// Data from services protected by OAuth 1.0, for pages that never hold the consumer's key and
// secret: the services come from the application's enciphered "services.xml"; the user signs in
// once per service, the access token stays in the keychain, and each request is signed with it.
// Answers reach the page as "vantoro.oauth.*" events. Active only with the configuration's
// OAuth flag.
class VantoroOAuth : public VantoroCommand,
                     public OAuthServiceSetup,
                     public PageInitContributor,
                     public std::enable_shared_from_this<VantoroOAuth> {
public:
    // Info.json keys: the scope sent with request-token requests, the host of the callback
    // address that ends a sign-in.
    static constexpr const char* kScopeKey = "OAuthScopeURL";
    static constexpr const char* kCallbackHostKey = "OAuthCallbackHost";

    // Arguments: service name, URL, request id, HTTP method, body, headers text.
    void getProtectedData(const Arguments& arguments, const Options& options);
    // Argument 0: service name.
    void unauthorizeService(const Arguments& arguments, const Options& options);

    void initializeServiceData(const std::string& key) override;
    void contributePageInit(PageInitScript::State& state, const AppConfig* config) override;

    bool ready() const { return ready_; }
    void setReady(bool ready) { ready_ = ready; }
    void returnNotReadyEvent(const std::string& iden);
    void returnBusyEvent(const std::string& iden);
    // The failure event of the request in progress.
    void returnErrorEvent(const std::string& error, const std::string& response);
    void downloadProtectedData(const Arguments& arguments);
    // Sends the signed request on its own thread and answers the page.
    void getProtectedDataWithAccessToken(const platform::oauth::OAuthAuthentication& authentication);
    void viewControllerFinished(platform::oauth::OAuthSignInViewController& controller,
                                const std::shared_ptr<platform::oauth::OAuthAuthentication>& authentication,
                                const std::optional<platform::oauth::SignInError>& error);

    // The scope and the callback address the sign-in uses.
    static std::string scopeAddress();
    static std::string callbackAddress();

    VerificationCallbackData callbackdata;
    OAuthServicesData servicesconfig;
    // Shared with the request thread.
    std::atomic<bool> busy{false};

private:
    // The running application's name when its configuration has OAuth; nothing otherwise.
    std::optional<std::string> oauthApplication() const;
    // Writes the script to the log and injects it (queued on the main thread).
    void fire(const std::string& script) const;
    const OAuthService* configuredService(const std::string& name) const;

    bool ready_ = false;
};
