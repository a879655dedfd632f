/*
 * Reads the network's addresses from the bundle's info settings over the built-in ones, and tells
 * whether a URL is the redirect address by comparing their parsed parts.
 */
#include "platform/social/Addresses.h"

#include "platform/io/Bundle.h"
#include "platform/io/Url.h"

#include <nlohmann/json.hpp>

namespace platform::social {

namespace {

void takeSetting(const char* key, std::string& address) {
    const auto value = Bundle::main().objectForInfoDictionaryKey(key);
    // Only a non-empty string replaces the default; a missing key, another type or an empty string
    // leaves it.
    if (value.is_string() && !value.get<std::string>().empty()) address = value.get<std::string>();
}

}  // namespace

Addresses Addresses::fromBundle() {
    Addresses addresses;
    takeSetting("FBAuthorizeURL", addresses.authorize);
    takeSetting("FBGraphURL", addresses.graph);
    takeSetting("FBRestURL", addresses.rest);
    takeSetting("FBDialogURL", addresses.dialog);
    takeSetting("FBExtendURL", addresses.extend);
    takeSetting("FBRedirectURL", addresses.redirect);
    return addresses;
}

bool Addresses::isRedirect(const std::string& url) const {
    const auto candidate = Url::parse(url);
    const auto target = Url::parse(redirect);
    // An unparsable redirect setting makes every URL fail this test.
    if (!candidate || !target) return false;
    // "fbconnect://success" and "fbconnect://success/" are the same place.
    const auto trimmed = [](const std::string& path) { return path == "/" ? std::string() : path; };
    return candidate->scheme == target->scheme && candidate->hostIs(target->host) &&
           candidate->effectivePort() == target->effectivePort() && trimmed(candidate->path) == trimmed(target->path);
}

}  // namespace platform::social
