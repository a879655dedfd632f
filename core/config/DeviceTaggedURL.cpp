#include "core/config/DeviceTaggedURL.h"

#include "core/config/AppDefaultsKey.h"
#include "platform/io/Crypto.h"
#include "platform/io/Http.h"
#include "platform/io/UserDefaults.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

std::string randomUUID() {
    auto bytes = platform::Crypto::randomBytes(16);
    bytes.resize(16);  // all zero only when the generator failed (logged)
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4: random
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                  bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace

std::string deviceIdentifier() {
    // One lock so that two threads asking first do not store two different identifiers.
    static std::mutex creation;
    std::lock_guard lock(creation);
    auto& defaults = platform::UserDefaults::standard();
    if (auto stored = defaults.stringForKey(AppDefaultsKey::deviceUniqueIdentifier); stored && !stored->empty()) return *stored;
    std::string identifier = randomUUID();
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
