#include "core/bridge/AddressText.h"

#include "core/bridge/LocalAddress.h"
#include "platform/io/Url.h"


std::string_view schemeOf(std::string_view url) {
    const std::size_t colon = url.find(':');
    return colon == std::string_view::npos ? std::string_view() : url.substr(0, colon);
}

bool isLocalServerAddress(std::string_view url) {
    const auto parsed = platform::Url::parse(url);
    return parsed && parsed->scheme == "http" && parsed->hasAuthority && parsed->hostIs("localhost") &&
           parsed->effectivePort() == localServerPort();
}

std::optional<std::string> whiteListHost(std::string_view url) {
    const auto parsed = platform::Url::parse(url);
    if (!parsed || !parsed->hasAuthority) return std::nullopt;
    return parsed->hostAndPort();
}
