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

namespace {

struct WebOrigin {
    platform::Url address;
    int port = 0;  // always set: the written one or the scheme's own
};

std::optional<WebOrigin> webOrigin(std::string_view url) {
    auto parsed = platform::Url::parse(url);
    if (!parsed || !parsed->hasAuthority || parsed->host.empty()) return std::nullopt;
    if (parsed->scheme != "http" && parsed->scheme != "https") return std::nullopt;
    const int port = parsed->effectivePort().value_or(0);
    return WebOrigin{std::move(*parsed), port};
}

constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;

}  // namespace

bool isSameWebOrigin(std::string_view trustedAddress, std::string_view documentAddress) {
    const auto trusted = webOrigin(trustedAddress);
    const auto document = webOrigin(documentAddress);
    if (!trusted || !document || !document->address.hostIs(trusted->address.host)) return false;
    if (trusted->address.scheme == document->address.scheme) return trusted->port == document->port;
    return trusted->address.scheme == "http" && trusted->port == kHttpPort && document->port == kHttpsPort;
}

std::string webOriginOf(std::string_view url) {
    const auto origin = webOrigin(url);
    if (!origin) return {};
    platform::Url shown = origin->address;
    shown.port = origin->port;
    return shown.scheme + "://" + shown.hostAndPort();
}

std::optional<std::string> whiteListHost(std::string_view url) {
    const auto parsed = platform::Url::parse(url);
    if (!parsed || !parsed->hasAuthority) return std::nullopt;
    return parsed->hostAndPort();
}
