/*
 * Reads push message fields defensively, falling back to empty text for any non-object or unusable
 * value.
 */
#include "core/app/PushPayload.h"

#include "platform/io/Json.h"

#include <nlohmann/json.hpp>

namespace PushPayload {

std::string text(const nlohmann::json& payload, const char* key) {
    if (!payload.is_object()) return {};
    return platform::Json::textValue(payload.value(key, nlohmann::json())).value_or("");
}

std::string alertText(const nlohmann::json& payload) {
    const auto aps = payload.is_object() ? payload.value("aps", nlohmann::json()) : nlohmann::json();
    const auto alert = aps.is_object() ? aps.value("alert", nlohmann::json()) : nlohmann::json();
    // An object alert gives its "body" field. Any other alert, including a missing one, is itself
    // read as text.
    return alert.is_object() ? text(alert, "body") : platform::Json::textValue(alert).value_or("");
}

}  // namespace PushPayload
