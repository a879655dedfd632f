#pragma once

#include "platform/oauth/OAuthAuthentication.h"
#include "platform/social/WebScreen.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::oauth {

// Why a sign-in ended without an access token.
struct SignInError {
    static constexpr int kCancelled = -1000;
    static constexpr int kTransport = -1;
    static constexpr int kBadReply = -2;

    int code = 0;
    std::string description;
};

struct Endpoints {
    std::string requestToken;
    std::string authorize;
    std::string accessToken;
};

// The user's sign-in to a service provider: gets a request token, shows the provider's
// authorisation page in a plain web view (no bridge, so the provider's pages reach no command),
// recognises the callback address, exchanges the verifier for an access token and keeps that in
// the keychain. The flow starts when the screen appears; "Cancel" ends it with an error. The
// owner hears the end once and takes the screen away.
class OAuthSignInViewController : public social::WebScreen {
public:
    using Finished = std::function<void(OAuthSignInViewController& controller,
                                        std::shared_ptr<OAuthAuthentication> authentication,
                                        const std::optional<SignInError>& error)>;

    static std::shared_ptr<OAuthSignInViewController> create(std::string scope, Endpoints endpoints,
                                                             std::shared_ptr<OAuthAuthentication> authentication,
                                                             std::string keychainName, Finished finished);

    void viewDidAppear(bool animated) override;

    std::shared_ptr<OAuthAuthentication> authentication() const { return authentication_; }
    // Whether the address is the authentication's callback (its host, path "/OAuthCallback").
    bool isCallback(const std::string& url) const;

    // Use create().
    OAuthSignInViewController(std::string scope, Endpoints endpoints, std::shared_ptr<OAuthAuthentication> authentication,
                              std::string keychainName, Finished finished);

private:
    struct TokenReply;

    bool decideNavigation(const std::string& url);
    void fetchRequestToken();
    void fetchAccessToken(const std::string& verifier);
    // Runs the signed token request on a worker and hands the reply to `next` on the main thread.
    void requestToken(const std::string& endpoint, std::string body, std::vector<Parameter> protocol,
                      void (OAuthSignInViewController::*next)(const TokenReply&));
    void showAuthorizePage(const TokenReply& reply);
    void keepAccessToken(const TokenReply& reply);
    void finish(const std::optional<SignInError>& error);

    std::string scope_;
    Endpoints endpoints_;
    std::shared_ptr<OAuthAuthentication> authentication_;
    std::string keychainName_;
    Finished finished_;
    bool started_ = false;
    bool callbackSeen_ = false;
    bool done_ = false;
};

}  // namespace platform::oauth
