#include "platform/script/ScriptText.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

// The script literal for a value that has no digits, or an empty view when it has digits.
std::string_view nonFiniteLiteral(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return {};
}

std::string controlEscape(char character) {
    constexpr char kDigits[] = "0123456789abcdef";
    const auto code = static_cast<unsigned char>(character);
    return std::string("\\u00") + kDigits[code >> 4] + kDigits[code & 0xf];
}

}  // namespace

std::string escapeScriptString(std::string_view text, ScriptQuote quote) {
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with(kLineSeparator)) {
            escaped += "\\u2028";
            i += kLineSeparator.size() - 1;
        } else if (rest.starts_with(kParagraphSeparator)) {
            escaped += "\\u2029";
            i += kParagraphSeparator.size() - 1;
        } else if (text[i] == '\r') {
            escaped += "\\r";
        } else if (text[i] == '\n') {
            escaped += "\\n";
        } else if (quote == ScriptQuote::Double && static_cast<unsigned char>(text[i]) < 0x20) {
            // Raw control characters are fine in script but not in JSON.
            escaped += controlEscape(text[i]);
        } else {
            const bool single = text[i] == '\'' && quote == ScriptQuote::Both;
            if (text[i] == '\\' || text[i] == '"' || single) escaped += '\\';
            escaped += text[i];
        }
    }
    return escaped;
}

std::string formatNumber(double value) {
    if (const auto literal = nonFiniteLiteral(value); !literal.empty()) return std::string(literal);
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string formatFixed(double value, int decimals) {
    if (const auto literal = nonFiniteLiteral(value); !literal.empty()) return std::string(literal);
    decimals = std::max(decimals, 0);
    // Room for the largest double's 309 integer digits, a sign and the point.
    std::string buffer(312 + static_cast<size_t>(decimals), '\0');
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    buffer.resize(static_cast<size_t>(result.ptr - buffer.data()));
    return buffer;
}

EventScript::EventScript(std::string_view eventName, std::string_view variable)
    : variable_(variable), eventName_(escapeScriptString(eventName)) {}

EventScript& EventScript::field(std::string_view name, std::string_view text) {
    return raw(name, "'" + escapeScriptString(text) + "'");
}

EventScript& EventScript::field(std::string_view name, const char* text) {
    return field(name, std::string_view(text ? text : ""));
}

EventScript& EventScript::field(std::string_view name, bool value) {
    return raw(name, value ? "true" : "false");
}

EventScript& EventScript::field(std::string_view name, double value) {
    return raw(name, formatNumber(value));
}

EventScript& EventScript::raw(std::string_view name, std::string_view script) {
    fields_.append(variable_).append(".").append(name).append("=").append(script).append(";");
    return *this;
}

std::string EventScript::str() const {
    return "var " + variable_ + " = document.createEvent('Events');" + variable_ + ".initEvent('" +
           eventName_ + "',true,true);" + fields_ + "document.dispatchEvent(" + variable_ + ");";
}

std::string EventScript::fieldless(std::string_view eventName) {
    return EventScript(eventName, "ev").str();
}

}  // namespace platform
