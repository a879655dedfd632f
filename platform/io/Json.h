#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace platform::Json {

// Any JSON value; nothing for malformed text. Never throws.
std::optional<nlohmann::json> parse(std::string_view text);

// Only a JSON object; nothing for any other value or malformed text.
std::optional<nlohmann::json> parseObject(std::string_view text);

// Compact text. Numbers never depend on the locale (NaN and infinities, which JSON cannot hold,
// become null); text that is not valid UTF-8 gets U+FFFD in place of the bad bytes rather than
// failing.
std::string write(const nlohmann::json& value);

}  // namespace platform::Json
