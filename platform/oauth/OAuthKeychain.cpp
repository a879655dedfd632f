/*
 * Keeps an access token and its secret as one form-encoded keychain item under a fixed service
 * name and the given keychain name. Reading the item parses it back into the authentication
 * object.
 */
#include "platform/oauth/OAuthKeychain.h"

#include "platform/io/Keychain.h"
#include "platform/oauth/OAuthAuthentication.h"
#include "platform/social/FormFields.h"

namespace platform::oauth::OAuthKeychain {

namespace {

// Apart from the container's own items, so that no service name can reach one of them.
constexpr const char* kKeychainService = "tolbin.oauth";

}  // namespace

bool authorizeFromKeychain(const std::string& keychainName, OAuthAuthentication& authentication) {
    const auto stored = Keychain::find(kKeychainService, keychainName);
    if (!stored) return false;
    auto fields = social::parseForm(*stored);
    // Both values must be non-empty; otherwise the authentication is left unchanged.
    if (fields["oauth_token"].empty() || fields["oauth_token_secret"].empty()) return false;
    authentication.token = fields["oauth_token"];
    authentication.tokenSecret = fields["oauth_token_secret"];
    return true;
}

bool saveToKeychain(const std::string& keychainName, const OAuthAuthentication& authentication) {
    const std::string item = social::encodeForm(
        {{"oauth_token", authentication.token}, {"oauth_token_secret", authentication.tokenSecret}});
    return Keychain::store(kKeychainService, keychainName, item);
}

bool removeFromKeychain(const std::string& keychainName) {
    // The lookup comes first, so asking to remove a token that was never stored returns false
    // whatever remove would report.
    if (!Keychain::find(kKeychainService, keychainName)) return false;
    return Keychain::remove(kKeychainService, keychainName);
}

}  // namespace platform::oauth::OAuthKeychain
