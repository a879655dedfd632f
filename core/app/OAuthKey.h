#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The key that deciphers an application's OAuth service settings, fetched from the maker's
// service at each run of the update worker.

// Info.json key of the divisor agreed with the service: the request's timestamp is rounded
// down to a multiple of it.
inline constexpr const char* kOAuthTimestampDivisorKey = "OAuthTimestampDivisor";
inline constexpr std::uint64_t kDefaultOAuthTimestampDivisor = 1000;

// The milliseconds rounded down to a multiple of the divisor (0 counts as 1).
std::uint64_t oauthTimestamp(std::uint64_t millisecondsSince1970, std::uint64_t divisor);

// "<server>/external/clientservices.aspx?feed=OA&appname=<name>&timestamp=<timestamp>", the
// name percent-encoded.
std::string OAuthKeyRequest(std::string_view servicesServer, std::string_view appName, std::uint64_t timestamp);

// The key of a reply holding <OA return="OK" key="...", up to the next quote followed by " />";
// nothing for any other reply.
std::optional<std::string> oauthKeyFromReply(std::string_view reply);
