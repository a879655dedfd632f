#include "core/bridge/AddressText.h"

#include "core/bridge/LocalAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr int kDefaultHttpPort = 80;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<int> parsePort(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return port;
}

}  // namespace

std::string_view schemeOf(std::string_view url) {
    const std::size_t colon = url.find(':');
    return colon == std::string_view::npos ? std::string_view() : url.substr(0, colon);
}

bool isLocalServerAddress(std::string_view url) {
    const std::string_view scheme = schemeOf(url);
    if (!equalsIgnoringCase(scheme, "http") || url.substr(scheme.size(), kSchemeSeparator.size()) != kSchemeSeparator) {
        return false;
    }
    std::string_view authority = url.substr(scheme.size() + kSchemeSeparator.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    const std::size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    const auto port = colon == std::string_view::npos ? std::optional<int>(kDefaultHttpPort)
                                                      : parsePort(authority.substr(colon + 1));
    return equalsIgnoringCase(host, "localhost") && port == localServerPort();
}

std::optional<std::string> whiteListHost(std::string_view url) {
    const std::size_t separator = url.find(kSchemeSeparator);
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string_view rest = url.substr(separator + kSchemeSeparator.size());
    return std::string(rest.substr(0, rest.find('/')));
}
