#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

// Lookups in option dictionaries, as the plugins ask them. Any JSON value may be passed: one
// that is no object has no keys.

// True when the value under the key is text equal to `text` ignoring case ("TRUE" for "true");
// absent and non-text values (a boolean true included) give false.
bool existsValue(const nlohmann::json& dictionary, std::string_view text, const std::string& key);

// The smallest and the largest value an integer option may take.
struct IntegerRange {
    int minimum;
    int maximum;
};

// The value's integer (a number's whole part, or the number a text begins with), or the
// default when the key is absent or holds neither; then raised to the minimum and lowered to
// the maximum.
int integerValueForKey(const nlohmann::json& dictionary, const std::string& key, int defaultValue,
                       IntegerRange range);

// False when the key is absent, else whether its value is of that kind.
bool valueForKeyIsArray(const nlohmann::json& dictionary, const std::string& key);
bool valueForKeyIsNull(const nlohmann::json& dictionary, const std::string& key);
bool valueForKeyIsString(const nlohmann::json& dictionary, const std::string& key);
bool valueForKeyIsNumber(const nlohmann::json& dictionary, const std::string& key);
