/*
 * Runs the three-step OAuth 1.0 sign-in inside a web screen. It fetches a request token the first
 * time it appears, then loads the provider's authorize page. It catches the navigation to the
 * callback address and trades the verifier for an access token, which it stores in the keychain.
 * finish() reports the outcome exactly once: done_ blocks every later report, and callbackSeen_
 * lets only one callback through.
 */
#include "platform/oauth/OAuthSignInViewController.h"

#include "platform/io/Url.h"
#include "platform/oauth/OAuthKeychain.h"
#include "platform/runtime/Log.h"
#include "platform/social/FormFields.h"

namespace platform::oauth {

namespace {

// Used both as the per-request timeout and as the total limit on each token request.
constexpr double kTokenRequestTimeoutSeconds = 30;

}  // namespace

// The provider's answer to a token request: the token and its secret, or why there is none.
struct OAuthSignInViewController::TokenReply {
    std::string token;
    std::string secret;
    std::optional<SignInError> error;

    static TokenReply from(const HttpResponse& response) {
        // The checks run in order, transport error first, then HTTP status, then body, so a failed
        // connection is never read as a bad status.
        if (!response.error.empty()) return {{}, {}, SignInError{SignInError::kTransport, response.error}};
        if (!response.ok()) {
            return {{}, {}, SignInError{static_cast<int>(response.status),
                                        "The service provider answered with status " + std::to_string(response.status) + "."}};
        }
        auto fields = social::parseForm(response.body);
        // Only the token is required; a missing secret gives an empty string.
        if (fields["oauth_token"].empty()) {
            return {{}, {}, SignInError{SignInError::kBadReply, "The service provider sent no token."}};
        }
        return {fields["oauth_token"], fields["oauth_token_secret"], std::nullopt};
    }
};

std::shared_ptr<OAuthSignInViewController> OAuthSignInViewController::create(
    std::string scope, Endpoints endpoints, std::shared_ptr<OAuthAuthentication> authentication,
    std::string keychainName, Finished finished) {
    // The controller must be owned by a shared_ptr, because requestToken() and finish() call
    // shared_from_this().
    return std::make_shared<OAuthSignInViewController>(std::move(scope), std::move(endpoints), std::move(authentication),
                                                       std::move(keychainName), std::move(finished));
}

OAuthSignInViewController::OAuthSignInViewController(std::string scope, Endpoints endpoints,
                                                     std::shared_ptr<OAuthAuthentication> authentication,
                                                     std::string keychainName, Finished finished)
    : WebScreen({[this](const std::string& url, NavigationType) { return decideNavigation(url); },
                 [this](const std::string& error) {
                     // Once the callback has been seen, load errors no longer end the sign-in; the
                     // access-token request decides the outcome.
                     if (!callbackSeen_) finish(SignInError{SignInError::kTransport, error});
                 },
                 [this] { finish(SignInError{SignInError::kCancelled, "The sign-in was cancelled."}); }}),
      scope_(std::move(scope)),
      endpoints_(std::move(endpoints)),
      authentication_(std::move(authentication)),
      keychainName_(std::move(keychainName)),
      finished_(std::move(finished)) {}

void OAuthSignInViewController::viewDidAppear(bool) {
    // started_ keeps a later appearance of the view from starting a second sign-in.
    if (started_) return;
    started_ = true;
    fetchRequestToken();
}

// Only the host and the path are compared, so the callback matches whatever scheme, port or query
// it carries.
bool OAuthSignInViewController::isCallback(const std::string& url) const {
    const auto candidate = Url::parse(url);
    const auto callback = Url::parse(authentication_->callback);
    return candidate && callback && candidate->hasAuthority && candidate->hostIs(callback->host) &&
           candidate->path == OAuthAuthentication::kCallbackPath;
}

bool OAuthSignInViewController::decideNavigation(const std::string& url) {
    // Returning true lets every other page load; a callback address is never loaded.
    if (!isCallback(url)) return true;
    if (callbackSeen_ || done_) return false;
    callbackSeen_ = true;
    // The parse cannot fail here, because isCallback() has already parsed the same address.
    const auto query = Url::parse(url)->query.value_or("");
    auto fields = social::parseForm(query);
    // The callback must name the request token held from the first step; a different one ends the
    // sign-in with kBadReply.
    if (fields["oauth_token"] != authentication_->token) {
        finish(SignInError{SignInError::kBadReply, "The service provider called back for another token."});
    } else {
        fetchAccessToken(fields["oauth_verifier"]);
    }
    return false;
}

void OAuthSignInViewController::fetchRequestToken() {
    // A sign-in starts from the consumer alone: a token left from before would spoil the signature.
    authentication_->token.clear();
    authentication_->tokenSecret.clear();
    // Without a scope, the body stays empty and only the oauth_ parameters are signed.
    const std::string body = scope_.empty() ? std::string() : social::encodeForm({{"scope", scope_}});
    requestToken(endpoints_.requestToken, body, {{"oauth_callback", authentication_->callback}},
                 &OAuthSignInViewController::showAuthorizePage);
}

void OAuthSignInViewController::fetchAccessToken(const std::string& verifier) {
    // Signed with the request token and secret stored by showAuthorizePage().
    requestToken(endpoints_.accessToken, {}, {{"oauth_verifier", verifier}}, &OAuthSignInViewController::keepAccessToken);
}

void OAuthSignInViewController::requestToken(const std::string& endpoint, std::string body,
                                             std::vector<Parameter> protocol,
                                             void (OAuthSignInViewController::*next)(const TokenReply&)) {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.body = std::move(body);
    request.timeoutSeconds = kTokenRequestTimeoutSeconds;
    request.totalLimitSeconds = kTokenRequestTimeoutSeconds;
    // This header makes the form body count as a form, so its scope pair is included in the
    // signature.
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    // Signed here, on the main thread, so the worker touches no shared state.
    authentication_->authorizeRequest(request, protocol);
    // The reply holds only a weak pointer, so a screen released in the meantime receives nothing.
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    Http::sendInBackground(
        std::move(request),
        [weakSelf, next](const HttpResponse& response) {
            const auto self = std::static_pointer_cast<OAuthSignInViewController>(weakSelf.lock());
            // A reply that arrives after a cancel, an error or an earlier finish is dropped.
            if (!self || self->done_) return;
            const TokenReply reply = TokenReply::from(response);
            if (reply.error) {
                self->finish(reply.error);
            } else {
                ((*self).*next)(reply);
            }
        },
        "oauthToken");
}

void OAuthSignInViewController::showAuthorizePage(const TokenReply& reply) {
    // The request token stays in the authentication so that the callback check and the
    // access-token signature both use it.
    authentication_->token = reply.token;
    authentication_->tokenSecret = reply.secret;
    view();  // the page's web view comes with the view
    webView()->loadURL(social::withQuery(endpoints_.authorize, {{"oauth_token", reply.token}}));
}

void OAuthSignInViewController::keepAccessToken(const TokenReply& reply) {
    authentication_->token = reply.token;
    authentication_->tokenSecret = reply.secret;
    // A failed save does not fail the sign-in; the token stays in the authentication object.
    if (!OAuthKeychain::saveToKeychain(keychainName_, *authentication_)) {
        VTLog("OAuth: the access token for %s could not be kept; it serves this request only", keychainName_.c_str());
    }
    finish(std::nullopt);
}

void OAuthSignInViewController::finish(const std::optional<SignInError>& error) {
    if (done_) return;
    done_ = true;
    // Stopping the load keeps the page from navigating on after the outcome is settled.
    if (webView()) webView()->stopLoading();
    // The owner may release this screen while it hears the end: keep it alive till then.
    const auto self = std::static_pointer_cast<OAuthSignInViewController>(shared_from_this());
    // On success the callback receives the authentication object; on error it receives a null
    // pointer along with the error.
    if (finished_) finished_(*this, error ? nullptr : authentication_, error);
}

}  // namespace platform::oauth
