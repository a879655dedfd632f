#pragma once

#include "platform/io/Http.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::oauth {

using Parameter = std::pair<std::string, std::string>;

// One client's OAuth 1.0 credentials for one service provider, and the signing of requests with
// them (HMAC-SHA1, OAuth Core 1.0 section 9). The token and its secret are empty until the
// provider granted a request or access token.
class OAuthAuthentication {
public:
    static constexpr const char* kCallbackPath = "/OAuthCallback";

    OAuthAuthentication(std::string consumerKey, std::string consumerSecret);

    const std::string& consumerKey() const { return consumerKey_; }
    const std::string& consumerSecret() const { return consumerSecret_; }

    std::string token;
    std::string tokenSecret;
    // The keychain name under which the access token is kept.
    std::string serviceProvider;
    // Where the provider sends the browser after the user's consent.
    std::string callback;

    bool hasAccessToken() const { return !token.empty() && !tokenSecret.empty(); }

    // Adds the "Authorization" header signing the request: its method, address, query and (for a
    // form-encoded POST) body. `protocol` holds further oauth_ parameters of a token step
    // (oauth_callback, oauth_verifier), signed and sent with the others.
    void authorizeRequest(HttpRequest& request, const std::vector<Parameter>& protocol = {}) const;

    // Fresh for every signed request; replaceable so that a known example can be reproduced.
    std::function<std::string()> makeNonce;
    std::function<std::string()> makeTimestamp;

    // Method, normalised address and the sorted, encoded parameters joined with "&" (9.1).
    static std::string signatureBaseString(std::string_view method, std::string_view url,
                                           std::vector<Parameter> parameters);
    // Base64 of HMAC-SHA1 over the base string, keyed with both secrets (9.2).
    std::string signature(std::string_view baseString) const;

private:
    std::string consumerKey_;
    std::string consumerSecret_;
};

}  // namespace platform::oauth
