#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An absolute address taken apart by the generic syntax (scheme ":" ["//" authority] path
// ["?" query] ["#" fragment]). Every part of the container that reads an address reads it
// through here, never by searching its text.
struct Url {
    std::string scheme;    // lower case
    bool hasAuthority = false;
    std::string userInfo;  // before "@", as written
    std::string host;      // as written; an IPv6 literal without its brackets
    std::optional<int> port;
    std::string path;      // as written, still percent-encoded
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Nothing when the text has no scheme or a malformed authority (bad port, unclosed "[").
    static std::optional<Url> parse(std::string_view text);

    // The explicit port, else the scheme's own (80 for http, 443 for https), else nothing.
    std::optional<int> effectivePort() const;
    // Hosts compare without regard to case.
    bool hostIs(std::string_view name) const;
    // "host" or "host:port" as the address carries it (IPv6 in brackets).
    std::string hostAndPort() const;
};

// An http or https address: the only kind the container fetches from outside input.
bool isWebAddress(std::string_view text);

// For the log: the address without its fragment and without the values of its query, names
// kept ("https://host/p?user=&passcode="), so that no passcode or token reaches the log.
std::string loggableAddress(std::string_view address);

// The file address of an absolute path: "file://" and the path, each segment percent-encoded;
// empty for an empty path.
std::string fileAddress(const std::filesystem::path& path);

}  // namespace platform
