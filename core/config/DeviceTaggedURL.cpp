/*
 * Produces addresses tagged with the platform and this installation's identifier. The identifier
 * is created on first use and kept in the user defaults. deviceTag percent-encodes it into a
 * query, and DeviceTaggedURL joins the base, a slash, the file name and that query.
 */
#include "core/config/DeviceTaggedURL.h"

#include "core/config/AppDefaultsKey.h"
#include "platform/io/Crypto.h"
#include "platform/io/Http.h"
#include "platform/io/UserDefaults.h"

#include <mutex>

std::string deviceIdentifier() {
    // One lock so that two threads asking first do not store two different identifiers.
    static std::mutex creation;
    std::lock_guard lock(creation);
    auto& defaults = platform::UserDefaults::standard();
    // A stored empty text counts as absent and is replaced by a new UUID.
    if (auto stored = defaults.stringForKey(AppDefaultsKey::deviceUniqueIdentifier); stored && !stored->empty()) return *stored;
    std::string identifier = platform::Crypto::randomUUID();
    defaults.setString(AppDefaultsKey::deviceUniqueIdentifier, identifier);
    return identifier;
}

std::string DeviceTaggedURL(std::string_view base, std::string_view file) {
    const char separator = base.find('?') == std::string_view::npos ? '?' : '&';
    std::string url;
    url.append(base).append("/").append(file);
    url.push_back(separator);
    url.append(deviceTag());
    return url;
}

std::string deviceTag() {
    return "platform=ios&deviceid=" + platform::Http::percentEncode(deviceIdentifier());
}
