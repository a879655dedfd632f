#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

// Fields of a push message, which comes from outside: it may be no object at all, and any
// field may be missing or of any kind.
namespace PushPayload {

// A text field; empty when missing or no text.
std::string text(const nlohmann::json& payload, const char* key);
// The phone's banner text: "aps" "alert", a text or a dictionary with a "body".
std::string alertText(const nlohmann::json& payload);

}  // namespace PushPayload
