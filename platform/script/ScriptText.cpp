#include "platform/script/ScriptText.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct Utf8Sequence {
    std::size_t length;
    bool valid;
};

// The UTF-8 sequence at the start of the text, or the longest start of one that goes wrong (at
// least one byte). Each such broken piece becomes one U+FFFD: the rule Json::write follows too,
// since the web engine drops a whole script that holds bytes it cannot read.
Utf8Sequence nextSequence(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {1, true};
    std::size_t continuations = 0;
    unsigned char low = 0x80;  // the second byte's range, narrowed against overlong forms,
    unsigned char high = 0xBF;  // surrogates and code points past U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t length = 1; length <= continuations; ++length) {
        if (length == text.size()) return {length, false};
        const auto byte = static_cast<unsigned char>(text[length]);
        if (byte < low || byte > high) return {length, false};
        low = 0x80;
        high = 0xBF;
    }
    return {continuations + 1, true};
}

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
    for (size_t i = 0; i < text.size();) {
        const auto sequence = nextSequence(text.substr(i));
        const std::string_view character = text.substr(i, sequence.length);
        i += sequence.length;
        if (!sequence.valid) {
            escaped += kReplacementCharacter;
        } else if (character == kLineSeparator) {
            escaped += "\\u2028";
        } else if (character == kParagraphSeparator) {
            escaped += "\\u2029";
        } else if (character == "\r") {
            escaped += "\\r";
        } else if (character == "\n") {
            escaped += "\\n";
        } else if (quote == ScriptQuote::Double && static_cast<unsigned char>(character[0]) < 0x20) {
            // Raw control characters are fine in script but not in JSON.
            escaped += controlEscape(character[0]);
        } else {
            const bool single = character == "'" && quote == ScriptQuote::Both;
            if (character == "\\" || character == "\"" || single) escaped += '\\';
            escaped += character;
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
