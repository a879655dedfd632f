/*
 * Helpers for fetching the OAuth key. A timestamp is rounded down to the agreed divisor, the
 * request address is built from it, and the key is cut out of the service's text reply.
 */
#include "core/app/OAuthKey.h"

#include "platform/io/Http.h"

namespace {

constexpr std::string_view kKeyStart = "<OA return=\"OK\" key=\"";
constexpr std::string_view kKeyEnd = "\" />";

}  // namespace

std::uint64_t oauthTimestamp(std::uint64_t millisecondsSince1970, std::uint64_t divisor) {
    if (divisor == 0) return millisecondsSince1970;
    // Example: 1234567 ms with divisor 1000 gives 1234567 - 567 = 1234000.
    return millisecondsSince1970 - millisecondsSince1970 % divisor;
}

std::string OAuthKeyRequest(std::string_view servicesServer, std::string_view appName, std::uint64_t timestamp) {
    return std::string(servicesServer) + "/external/clientservices.aspx?feed=OA&appname=" +
           platform::Http::percentEncode(appName) + "&timestamp=" + std::to_string(timestamp);
}

std::optional<std::string> oauthKeyFromReply(std::string_view reply) {
    const auto start = reply.find(kKeyStart);
    if (start == std::string_view::npos) return std::nullopt;
    const auto keyStart = start + kKeyStart.size();
    // The end marker is searched for only after the key's start. For `<OA return="OK" key="abc"
    // />` this gives "abc". A key followed at once by the end marker gives "".
    const auto end = reply.find(kKeyEnd, keyStart);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(reply.substr(keyStart, end - keyStart));
}
