#pragma once

#include "core/bridge/CommandArguments.h"
#include "platform/script/ScriptValues.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

// An option as a number, whether the page sent it as a number or as text (the canvas sends
// text); nothing when the option is absent or of another kind.
inline std::optional<double> optionNumber(const Options& options, const std::string& key) {
    const auto& values = options.values();
    if (!values.is_object()) return std::nullopt;
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    if (found->is_number()) return found->get<double>();
    if (found->is_string()) return numberFromText(found->get<std::string>());
    return std::nullopt;
}

// The whole-number part, as text reads it ("40.7" and 40.7 both give 40).
inline std::optional<int> optionInteger(const Options& options, const std::string& key) {
    const auto& values = options.values();
    if (!values.is_object()) return std::nullopt;
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    if (found->is_string()) return intFromText(found->get<std::string>());
    if (!found->is_number()) return std::nullopt;
    return static_cast<int>(std::clamp<double>(found->get<double>(), INT32_MIN, INT32_MAX));
}
