/*
 * Reads typed values out of JSON option objects. valueFor is the single lookup: it answers null
 * for a value that is not an object or lacks the key, so every public function treats both cases
 * alike.
 */
#include "PhoneGap/DictionaryExtension.h"

#include "platform/script/AsciiText.h"
#include "platform/script/ScriptValues.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

const nlohmann::json* valueFor(const nlohmann::json& dictionary, const std::string& key) {
    if (!dictionary.is_object()) return nullptr;
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &*found;
}

// Text goes through intFromText and booleans become 1 or 0; null, arrays and objects give nothing,
// hence the default.
std::optional<int> integerOf(const nlohmann::json& value) {
    if (value.is_string()) return intFromText(value.get<std::string>());
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (!value.is_number()) return std::nullopt;
    // A double beyond int would be undefined behaviour to convert.
    return static_cast<int>(std::clamp<double>(value.get<double>(), INT_MIN, INT_MAX));
}

// kind points to one of json's noexcept is_* predicates and is called on the found value.
bool valueIs(const nlohmann::json& dictionary, const std::string& key, bool (nlohmann::json::*kind)() const noexcept) {
    const auto* value = valueFor(dictionary, key);
    return value && (value->*kind)();
}

}  // namespace

bool existsValue(const nlohmann::json& dictionary, std::string_view text, const std::string& key) {
    const auto* value = valueFor(dictionary, key);
    return value && value->is_string() && platform::equalsIgnoringCase(value->get_ref<const std::string&>(), text);
}

int integerValueForKey(const nlohmann::json& dictionary, const std::string& key, int defaultValue,
                       IntegerRange range) {
    const auto* value = valueFor(dictionary, key);
    // The default is clamped as well: a default of 0 with a range of 40..1000 returns 40.
    int result = value ? integerOf(*value).value_or(defaultValue) : defaultValue;
    // The minimum is applied first, so a range whose minimum exceeds its maximum always yields the
    // maximum.
    result = std::max(result, range.minimum);
    return std::min(result, range.maximum);
}

bool valueForKeyIsArray(const nlohmann::json& dictionary, const std::string& key) {
    return valueIs(dictionary, key, &nlohmann::json::is_array);
}

bool valueForKeyIsNull(const nlohmann::json& dictionary, const std::string& key) {
    return valueIs(dictionary, key, &nlohmann::json::is_null);
}

bool valueForKeyIsString(const nlohmann::json& dictionary, const std::string& key) {
    return valueIs(dictionary, key, &nlohmann::json::is_string);
}

bool valueForKeyIsNumber(const nlohmann::json& dictionary, const std::string& key) {
    return valueIs(dictionary, key, &nlohmann::json::is_number);
}
