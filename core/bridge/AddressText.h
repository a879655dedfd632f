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

// The host as the device command's white list names it: the host and any port, as written
// written in the address. Nothing when the address has no host part.
std::optional<std::string> whiteListHost(std::string_view url);
