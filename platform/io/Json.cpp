/*
 * Wraps nlohmann::json so malformed or unexpected input yields an empty optional and a log line
 * instead of an exception, and turns values into text or a flag. parseObject builds on parse;
 * write, textValue and flagValue each stand alone.
 */
#include "platform/io/Json.h"

#include "platform/runtime/Log.h"
#include "platform/script/ScriptValues.h"

#include <charconv>

namespace platform::Json {

std::optional<nlohmann::json> parse(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value instead of throwing.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        VTLog("Json: malformed text (%zu bytes)", text.size());
        return std::nullopt;
    }
    return value;
}

std::optional<nlohmann::json> parseObject(std::string_view text) {
    // Malformed text was already logged by parse, so only a non-object gets a log line here.
    auto value = parse(text);
    if (value && !value->is_object()) {
        VTLog("Json: expected an object, got %s", value->type_name());
        return std::nullopt;
    }
    return value;
}

std::string write(const nlohmann::json& value) {
    // An indent of -1 gives compact output; the replace handler puts U+FFFD in place of invalid
    // UTF-8.
    return value.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> textValue(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Floats are tested before other numbers: to_chars writes the shortest text that reads back as
    // the same double, independent of the locale, so 0.1 gives "0.1", and 64 bytes hold any
    // double.
    if (value.is_number_float()) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
        return std::string(buffer, result.ptr);
    }
    // Integers print as they are: 42 gives "42".
    if (value.is_number()) return value.dump();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    return std::nullopt;
}

bool flagValue(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>();
    // Numbers are compared as double, so 0.0 is false and -1 is true.
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) return flagFromText(value.get_ref<const std::string&>());
    // Null, arrays and objects are never a true flag.
    return false;
}

}  // namespace platform::Json
