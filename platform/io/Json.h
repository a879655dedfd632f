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

// A value as text or as a flag, by the rules every setting and configuration follows: text
// stays as it is, numbers give their decimal text, flags "1" or "0"; other values are no text.
// A flag is true for true, a number other than 0, or a text that reads as YES (flagFromText).
// Neither ever throws, whatever the value.
std::optional<std::string> textValue(const nlohmann::json& value);
bool flagValue(const nlohmann::json& value);

}  // namespace platform::Json
