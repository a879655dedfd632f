#include "platform/io/Json.h"

#include "platform/runtime/Log.h"

namespace platform::Json {

std::optional<nlohmann::json> parse(std::string_view text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        VTLog("Json: malformed text (%zu bytes)", text.size());
        return std::nullopt;
    }
    return value;
}

std::optional<nlohmann::json> parseObject(std::string_view text) {
    auto value = parse(text);
    if (value && !value->is_object()) {
        VTLog("Json: expected an object, got %s", value->type_name());
        return std::nullopt;
    }
    return value;
}

std::string write(const nlohmann::json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

}  // namespace platform::Json
