#include "core/bridge/InvokedCommand.h"

#include "core/bridge/AddressText.h"
#include "core/bridge/PercentText.h"
#include "platform/io/Json.h"

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kSchemeSeparator = "://";

struct AddressParts {
    std::string_view scheme;
    bool hasHost = false;    // "://" follows the scheme
    std::string_view host;   // everything between "://" and the first "/", "?" or "#"
    std::string_view query;  // after the first "?", up to a "#"
};

AddressParts splitAddress(std::string_view url) {
    AddressParts parts;
    parts.scheme = schemeOf(url);
    if (url.substr(parts.scheme.size(), kSchemeSeparator.size()) == kSchemeSeparator) {
        parts.hasHost = true;
        const std::size_t hostStart = parts.scheme.size() + kSchemeSeparator.size();
        const std::size_t hostEnd = url.find_first_of("/?#", hostStart);
        parts.host = url.substr(hostStart, hostEnd == std::string_view::npos ? std::string_view::npos
                                                                             : hostEnd - hostStart);
    }
    const std::size_t question = url.find('?');
    if (question != std::string_view::npos) {
        const std::size_t hash = url.find('#', question);
        parts.query = url.substr(question + 1, hash == std::string_view::npos ? std::string_view::npos
                                                                            : hash - question - 1);
    }
    return parts;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The path is cut out of the whole address by length: it starts after "<scheme>://<host>/"
// and ends before "?<query>"; a trailing "/" is dropped only when there is no query.
// Nothing when the address ends before the path would start, or has no host part at all.
std::optional<std::string_view> pathText(std::string_view url, const AddressParts& parts) {
    if (!parts.hasHost) return std::nullopt;
    const auto start = static_cast<std::ptrdiff_t>(parts.scheme.size() + kSchemeSeparator.size() +
                                                   parts.host.size() + 1);
    const std::ptrdiff_t rest = static_cast<std::ptrdiff_t>(url.size()) - start;
    std::ptrdiff_t length = rest;
    if (!parts.query.empty()) {
        length = rest - static_cast<std::ptrdiff_t>(parts.query.size() + 1);
    } else if (rest > 0 && url.ends_with('/')) {
        length = rest - 1;
    }
    if (length < 0) return std::nullopt;
    return url.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}

Arguments decodeArguments(std::optional<std::string_view> path) {
    std::vector<std::string> values;
    if (path) {
        for (std::string_view part : split(*path, '/')) values.push_back(percentDecodeUtf8(part));
    }
    return Arguments(std::move(values));
}

Options decodeOptions(std::string_view query) {
    if (query.empty()) return Options();
    auto values = platform::Json::parseObject(percentDecodeUtf8(query));
    return values ? Options(std::move(*values)) : Options();
}

}  // namespace

InvokedCommand InvokedCommand::newFromUrl(const std::string& url) {
    const AddressParts parts = splitAddress(url);
    InvokedCommand invoked;
    invoked.command = std::string(parts.host);
    invoked.arguments = decodeArguments(pathText(url, parts));
    invoked.options = decodeOptions(parts.query);

    const auto hostParts = split(parts.host, '.');
    if (hostParts.size() >= 2) {
        invoked.methodName = std::string(hostParts.back());
        invoked.className = std::string(parts.host.substr(0, parts.host.size() - hostParts.back().size() - 1));
    }
    return invoked;
}
