#pragma once

#include <string>

namespace platform::oauth {

class OAuthAuthentication;

// Access tokens kept in the keychain under a keychain name, one per application and service.
namespace OAuthKeychain {

// Puts the stored token and secret into the authentication; false when none is stored.
bool authorizeFromKeychain(const std::string& keychainName, OAuthAuthentication& authentication);
bool saveToKeychain(const std::string& keychainName, const OAuthAuthentication& authentication);
// True only when a token was stored and is now gone.
bool removeFromKeychain(const std::string& keychainName);

}  // namespace OAuthKeychain
}  // namespace platform::oauth
