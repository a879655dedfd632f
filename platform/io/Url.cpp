/*
 * Splits an absolute address by the generic syntax. parse cuts the scheme at the first colon, then
 * cuts the fragment and then the query off the end, and then, if "//" follows, separates user
 * info, host and port from the path. The other members read the parsed parts. The free functions
 * reject anything but http(s) addresses with a host, strip fragment and query values before
 * logging, and build file addresses from paths.
 */
#include "platform/io/Url.h"

#include "platform/io/Http.h"
#include "platform/script/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform {
namespace {

bool isSchemeText(std::string_view scheme) {
    // The first character must be a letter and the rest letters, digits, "+", "-" or ".":
    // "svn+ssh" passes, "1ab" fails.
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

std::optional<int> parsePort(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole text must be read as one number, so "80x" and "" fail, as does anything above
    // 65535.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port > 65535) return std::nullopt;
    return port;
}

// host [":" port], the host possibly an IPv6 literal in brackets.
bool readHostAndPort(std::string_view text, Url& url) {
    std::string_view portText;
    bool hasPort = false;
    if (text.starts_with('[')) {
        // With brackets the host is what lies between them, and only ":port" may follow:
        // "[::1]:8080" gives host "::1" and port 8080, while "[::1]x" fails.
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        url.host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portText = rest.substr(1);
            hasPort = true;
        }
    } else {
        // Without brackets the last colon splits host from port: "h:80" gives host "h". With no
        // colon, substr up to npos keeps the whole text as the host.
        const std::size_t colon = text.rfind(':');
        url.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = text.substr(colon + 1);
            hasPort = true;
        }
    }
    // "host:" names the default port, as browsers read it.
    if (!hasPort || portText.empty()) return true;
    url.port = parsePort(portText);
    return url.port.has_value();
}

// "a=1&b=2" -> "a=&b=".
std::string queryWithoutValues(std::string_view form) {
    std::string text;
    while (true) {
        // For the last parameter find returns npos, which min brings down to the text's size.
        const auto end = std::min(form.find('&'), form.size());
        const std::string_view parameter = form.substr(0, end);
        const auto equals = parameter.find('=');
        // A parameter without "=" is kept whole: "a=1&flag" becomes "a=&flag".
        text += equals == std::string_view::npos ? parameter : parameter.substr(0, equals + 1);
        if (end == form.size()) return text;
        text += '&';
        form.remove_prefix(end + 1);
    }
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    Url url;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !isSchemeText(text.substr(0, colon))) return std::nullopt;
    url.scheme = lowerCase(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    // The fragment is cut first, so a "?" inside it stays there: "x:/p#a?b" gives fragment "a?b"
    // and no query.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        url.hasAuthority = true;
        rest.remove_prefix(2);
        // The authority ends at the first "/", which starts the path; with no "/" the path is
        // empty.
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // The last "@" ends the user info, so an earlier "@" stays in it: "u@x@h" gives user info
        // "u@x" and host "h".
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            url.userInfo = std::string(authority.substr(0, at));
            authority.remove_prefix(at + 1);
        }
        if (!readHostAndPort(authority, url)) return std::nullopt;
    }
    url.path = std::string(rest);
    return url;
}

std::optional<int> Url::effectivePort() const {
    if (port) return port;
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return std::nullopt;
}

bool Url::hostIs(std::string_view name) const {
    return equalsIgnoringCase(host, name);
}

std::string Url::hostAndPort() const {
    // Only an IPv6 literal keeps a colon in host, since parse removed its brackets, so they are
    // put back here.
    std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port) text += ":" + std::to_string(*port);
    return text;
}

bool isWebAddress(std::string_view text) {
    const auto url = Url::parse(text);
    return url && url->hasAuthority && !url->host.empty() && (url->scheme == "http" || url->scheme == "https");
}

std::string loggableAddress(std::string_view address) {
    // The fragment goes first, so that a "?" inside it is not taken for the start of a query.
    address = address.substr(0, address.find('#'));
    const auto question = address.find('?');
    if (question == std::string_view::npos) return std::string(address);
    return std::string(address.substr(0, question + 1)) + queryWithoutValues(address.substr(question + 1));
}

std::string fileAddress(const std::filesystem::path& path) {
    if (path.empty()) return {};
    std::string address = "file://";
    // relative_path drops the root, so "/tmp/x" yields the segments "tmp" and "x", each added
    // after "/", and the address starts with three slashes.
    for (const auto& part : path.relative_path()) address += "/" + Http::percentEncode(part.string());
    return address;
}

}  // namespace platform
