#pragma once

#include <optional>
#include <string>
#include <string_view>

// How the bridge and the web view read the addresses they are given.

// The text before the first ":" (case kept); empty when there is none.
std::string_view schemeOf(std::string_view url);

// Whether the address is on the container's own local server: scheme http, host localhost
// and the local server's port, read from the parsed address rather than by text prefix, so
// that "http://localhost:58888@elsewhere/" or "http://localhost:58888.elsewhere/" is not.
bool isLocalServerAddress(std::string_view url);

// Whether a document at documentAddress belongs to the web origin that trustedAddress names:
// both http or https, the same host (without regard to case) and the same port, the scheme's
// own when none is written. A plain http address on port 80 also names its host's https origin
// on port 443, as sites move to https and redirect there; an https address never names http.
bool isSameWebOrigin(std::string_view trustedAddress, std::string_view documentAddress);

// The origin of a web address as "scheme://host:port" with the port always written; empty when
// the address is no http or https address with a host.
std::string webOriginOf(std::string_view url);

// The host as the device command's white list names it: the host and any port, as written
// written in the address. Nothing when the address has no host part.
std::optional<std::string> whiteListHost(std::string_view url);
