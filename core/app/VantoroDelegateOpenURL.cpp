/*
 * Takes links handed to the application and turns them into delegate state. The helpers
 * percent-encode and decode with one fixed escape table, and read one key's value out of a link.
 * applicationHandleOpenURL is the dispatcher. In protocol-handler mode it passes every link on as
 * an "orvine:" address. Otherwise it takes test links, companion addresses, promo markers, the
 * query, a debug marker and social-network returns. A test link can override the services root,
 * which is held process-wide under a mutex.
 */
#include "core/app/VantoroDelegate.h"

#include "core/bridge/AddressText.h"
#include "core/config/AppCache.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/script/AsciiText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

// The characters urlencode replaces, each with its escape. "%" is among them: every character of
// the input is replaced once, so an escape is never escaped again.
constexpr std::array<std::pair<char, const char*>, 25> kEscapes{{
    {'^', "%5E"}, {'{', "%7B"}, {'}', "%7D"}, {'"', "%22"}, {'%', "%25"}, {';', "%3B"}, {'/', "%2F"},
    {'\\', "%5C"}, {'?', "%3F"}, {':', "%3A"}, {'@', "%40"}, {'&', "%26"}, {'=', "%3D"}, {'+', "%2B"},
    {'$', "%24"}, {',', "%2C"}, {'[', "%5B"}, {']', "%5D"}, {'#', "%23"}, {'!', "%21"}, {'\'', "%27"},
    {'(', "%28"}, {')', "%29"}, {'*', "%2A"}, {' ', "%20"},
}};

// Builds the result in one left-to-right pass: inserted text is never searched again. For example,
// "a%2Fb%2F" with "%2F" → "/" gives "a/b/".
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string replaced;
    std::size_t done = 0;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
        replaced.append(text, done, at - done).append(to);
        done = at + from.size();
    }
    replaced.append(text, done);
    text = std::move(replaced);
}

// An application or release name from a link: empty, or one plain folder name.
bool isUsableName(const std::string& name) {
    // An empty name is accepted, so a link without APP or REL passes this check.
    return name.empty() || platform::Files::isSafeSegment(name);
}

// servicesRootOverride is shared by all threads and guarded by servicesRootMutex; an empty value
// means no override is set.
std::mutex servicesRootMutex;
std::string servicesRootOverride;

}  // namespace

// Each character is looked up in the 25-entry table. A match is replaced by its escape; anything
// else, such as letters, digits, "-", "." and non-ASCII bytes, is copied as is. For example, "a
// b/c" gives "a%20b%2Fc".
std::string VantoroDelegate::urlencode(std::string_view text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto escape = std::find_if(kEscapes.begin(), kEscapes.end(), [c](const auto& pair) { return pair.first == c; });
        if (escape == kEscapes.end()) {
            encoded += c;
        } else {
            encoded += escape->second;
        }
    }
    return encoded;
}

// Every escape except "%25" is decoded first and "%25" last, so a literal percent is never decoded
// twice. For example, "%252F" first stays as it is, then becomes "%2F". Matching is
// case-sensitive, so "%2f" and escapes outside the table are left alone.
std::string VantoroDelegate::urldecode(std::string_view text) {
    std::string decoded(text);
    for (const auto& [character, escape] : kEscapes) {
        if (character != '%') replaceAll(decoded, escape, std::string_view(&character, 1));
    }
    replaceAll(decoded, "%25", "%");
    return decoded;
}

std::string VantoroDelegate::getKey(const std::string& key, const std::string& url) {
    for (const char* lead : {"&", "?", "//"}) {
        const std::string form = lead + key + "=";
        const auto at = platform::findIgnoringCase(url, form);
        if (at == std::string::npos) continue;
        const auto start = at + form.size();
        const auto end = url.find('&', start);
        return urldecode(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return {};
}

// The lock is released before the bundle is read. The override wins; otherwise the result is the
// info dictionary's ServicesRoot string, or empty.
std::string VantoroDelegate::globalServicesRoot() {
    {
        std::lock_guard lock(servicesRootMutex);
        if (!servicesRootOverride.empty()) return servicesRootOverride;
    }
    const auto root = platform::Bundle::main().objectForInfoDictionaryKey("ServicesRoot");
    return root.is_string() ? root.get<std::string>() : std::string();
}

void VantoroDelegate::setGlobalServicesRoot(const std::string& root) {
    std::lock_guard lock(servicesRootMutex);
    servicesRootOverride = root;
}

bool VantoroDelegate::applicationOpenURL(const std::string& url, const std::string& /*sourceApplication*/) {
    return applicationHandleOpenURL(url);
}

bool VantoroDelegate::applicationHandleOpenURL(const std::string& url) {
    VTLog("handleOpenURL");
    // Once in protocol-handler mode, links are neither parsed nor inspected further, and every one
    // is reported as handled.
    if (isProtocolHandler) {
        // The companion browser runs an "orvine:" address handed over once its start-up is over.
        takeOrvineAddress(url);
        return true;
    }
    const auto parsed = platform::Url::parse(url);
    // Only a link that cannot be parsed is refused; every other path returns true.
    if (!parsed) return false;

    if (parsed->scheme == "vantorotest") takeTestLink(url);
    takeOrvineAddress(url);  // companion mode only
    // The promo marker is matched case-sensitively as written, and the APP and PROMO values are
    // read from the same link.
    if (url.find("PROMORUN&PROMO") != std::string::npos) {
        isPromoStart = true;
        urlPromoApp = getKey("APP", url);
        urlPromoCode = getKey("PROMO", url);
    }

    const auto question = url.find('?');
    // urlQuery is replaced by each link, and emptied when the link has no "?".
    urlQuery = question == std::string::npos ? std::string() : url.substr(question + 1);
    if (question == std::string::npos) {
        VTLog("not found");
    } else {
        VTLog("found:%s", urlQuery.c_str());
    }
    // "INT=1" anywhere in the link turns debugging on; nothing here turns it off.
    if (url.find("INT=1") != std::string::npos) bDebug = 1;

    const std::string scheme(schemeOf(url));
    // Logs the scheme and the rest of the link after its "scheme:" prefix.
    VTLog("url: %s:%s", scheme.c_str(), url.substr(scheme.size() + 1).c_str());
    // This runs last because a social-network return may overwrite the urlQuery set above.
    takeSocialNetworkReturn(url, scheme);
    return true;
}

// Both names are checked before any field changes, so a refused test link leaves the previous
// state intact.
void VantoroDelegate::takeTestLink(const std::string& url) {
    VTLog("vantorotest: %s", url.c_str());
    const std::string app = getKey("APP", url);
    const std::string rel = getKey("REL", url);
    if (!isUsableName(app) || !isUsableName(rel)) {
        platform::logError("handleOpenURL: test link ignored: APP and REL must be plain folder names");
        return;
    }
    isProtocolHandler = true;
    isTestTolbin = true;
    appName = app;
    relName = rel;
    pkgName = getKey("PKG", url);
    const std::string services = getKey("SVR", url);
    // SVR becomes the services root only when it is a web address; any other non-empty value is
    // logged and ignored.
    if (platform::isWebAddress(services)) {
        setGlobalServicesRoot(services);
    } else if (!services.empty()) {
        platform::logError("handleOpenURL: SVR ignored: no http(s) address with a host");
    }
    // A test link without APP puts the application in test-container mode.
    if (appName.empty()) isTestContainer = true;
    // A PKG value with the "LD_" prefix marks a local test.
    if (pkgName.starts_with("LD_")) isTestLocal = true;
    // The application is downloaded again.
    if (const auto folder = AppCache::appDataFolder(appName, relName)) {
        std::error_code error;
        // The error_code form makes a missing file or a failed removal a silent no-op.
        std::filesystem::remove(*folder / AppCache::kConfigFile, error);
    }
}

// Only schemes beginning with "fb" that do not appear inside the bundle identifier are taken. An
// empty scheme is always found in the identifier, so it returns here.
void VantoroDelegate::takeSocialNetworkReturn(const std::string& url, const std::string& scheme) {
    const auto identifier = platform::Bundle::main().objectForInfoDictionaryKey("CFBundleIdentifier");
    const std::string bundleIdentifier = identifier.is_string() ? identifier.get<std::string>() : std::string();
    if (bundleIdentifier.find(scheme) != std::string::npos || !scheme.starts_with("fb")) return;
    constexpr std::string_view kTarget = "target_url";
    if (const auto at = url.find(kTarget); at != std::string::npos) {
        // The value starts after the "=" that follows the key.
        const auto start = at + kTarget.size() + 1;
        const std::string target = start < url.size() ? urldecode(url.substr(start)) : std::string();
        if (const auto question = target.find('?'); question != std::string::npos) urlQuery = target.substr(question + 1);
    }
    // The whole link is kept, whether or not it carried target_url.
    urlFBQuery = url;
}
