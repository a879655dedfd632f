/*
 * Converts between UTF-8 and UTF-16, replacing ill-formed input by U+FFFD, and writes text and
 * numbers as script literals. forEachUtf8Part, which splits bytes with describeLead and
 * validPrefix, drives both replaceInvalidUtf8 and utf16FromUtf8. escapeScriptString repairs its
 * input first, and EventScript collects escaped fields in order until str() wraps them in the
 * event's creation and dispatch.
 */
#include "platform/script/ScriptText.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr char16_t kReplacementCodePoint = 0xFFFD;

// The allowed range of the second byte after a lead byte (Unicode table 3-7): it rules out
// overlong forms, surrogates and code points above U+10FFFF.
struct LeadByte {
    std::size_t length = 0;  // 0: not a lead byte
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
};

LeadByte describeLead(unsigned char byte) {
    // Lead bytes C0, C1 and F5 to FF return length 0 and so always count as ill-formed; E0, ED, F0
    // and F4 narrow the second byte's range.
    if (byte >= 0xC2 && byte <= 0xDF) return {2};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

// How many bytes from `at` form the valid part of the sequence starting there.
std::size_t validPrefix(std::string_view bytes, std::size_t at, const LeadByte& lead) {
    std::size_t length = 1;
    // Stops at the first out-of-range byte or at the text's end, so a truncated sequence returns
    // fewer than lead.length bytes; only the byte after the lead uses the narrowed range.
    while (length < lead.length && at + length < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at + length]);
        const bool second = length == 1;
        const unsigned char low = second ? lead.secondLow : 0x80;
        const unsigned char high = second ? lead.secondHigh : 0xBF;
        if (byte < low || byte > high) break;
        ++length;
    }
    return length;
}

// Walks UTF-8 text: onCharacter(bytes) for each well-formed character and onIllFormed() for each
// ill-formed part (the longest prefix of a sequence that could still have been valid, or a
// single byte).
template <typename OnCharacter, typename OnIllFormed>
void forEachUtf8Part(std::string_view bytes, OnCharacter onCharacter, OnIllFormed onIllFormed) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const LeadByte lead = byte < 0x80 ? LeadByte{1} : describeLead(byte);
        // A byte that cannot lead has lead.length 0, advances by 1 and is always reported
        // ill-formed. Example: E1 80 41 gives a prefix of 2, one ill-formed report, then A; E0 80
        // gives two reports, since 80 is below A0.
        const std::size_t length = lead.length ? validPrefix(bytes, at, lead) : 1;
        if (length == lead.length) {
            onCharacter(bytes.substr(at, length));
        } else {
            onIllFormed();
        }
        at += length;
    }
}

// The code point of one well-formed UTF-8 character.
char32_t codePointOf(std::string_view character) {
    constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // Example: C3 A9 has size 2, so mask 0x1F keeps 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t code = static_cast<unsigned char>(character[0]) & kLeadBits[character.size()];
    for (const char byte : character.substr(1)) code = (code << 6) | (static_cast<unsigned char>(byte) & 0x3F);
    return code;
}

void appendUtf16(char32_t code, std::u16string& units) {
    if (code < 0x10000) {
        units += static_cast<char16_t>(code);
        return;
    }
    // Example: 0x1F600 becomes 0xF600, so the units are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200
    // = 0xDE00.
    code -= 0x10000;
    units += static_cast<char16_t>(0xD800 + (code >> 10));
    units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

void appendUtf8(char32_t code, std::string& text) {
    if (code < 0x80) {
        text += static_cast<char>(code);
        return;
    }
    // Callers pass at most 0x10FFFF, so 3 continuation bytes is the most. Example: 0xE9 takes 1,
    // lead 0xC0 | 0x3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    const int continuations = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    constexpr unsigned char kLeadMarks[] = {0, 0xC0, 0xE0, 0xF0};
    text += static_cast<char>(kLeadMarks[continuations] | (code >> (6 * continuations)));
    for (int shift = 6 * (continuations - 1); shift >= 0; shift -= 6) {
        text += static_cast<char>(0x80 | ((code >> shift) & 0x3F));
    }
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends the units as UTF-8, each lone surrogate as U+FFFD; false when there was one.
bool appendUtf8(std::u16string_view units, std::string& text) {
    text.reserve(text.size() + units.size());
    bool exact = true;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t code = units[i];
        // Only a high unit directly followed by a low one forms a pair, consuming both; a high
        // unit that comes last or before a non-low unit, or a low unit met first, is lone.
        if (isHighSurrogate(code) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (isHighSurrogate(code) || isLowSurrogate(code)) {
            code = kReplacementCodePoint;
            exact = false;
        }
        appendUtf8(code, text);
    }
    return exact;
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

std::string replaceInvalidUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // Each ill-formed part, however many bytes it spans, becomes one replacement character.
    forEachUtf8Part(
        bytes, [&text](std::string_view character) { text.append(character); },
        [&text] { text.append(kReplacementCharacter); });
    return text;
}

std::optional<std::string> exactUtf8FromUtf16(std::u16string_view units) {
    std::string text;
    if (!appendUtf8(units, text)) return std::nullopt;
    return text;
}

std::string utf8FromUtf16(std::u16string_view units) {
    std::string text;
    appendUtf8(units, text);
    return text;
}

std::u16string utf16FromUtf8(std::string_view bytes) {
    std::u16string units;
    // One unit per byte is an upper bound: no character or ill-formed part yields more units than
    // it has bytes.
    units.reserve(bytes.size());
    forEachUtf8Part(
        bytes, [&units](std::string_view character) { appendUtf16(codePointOf(character), units); },
        [&units] { units += kReplacementCodePoint; });
    return units;
}

std::string escapeScriptString(std::string_view raw, ScriptQuote quote) {
    // The web engine drops a whole script that holds bytes it cannot read.
    const std::string valid = replaceInvalidUtf8(raw);
    const std::string_view text = valid;
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        // The separators are matched as whole byte sequences before the single-byte cases; i then
        // skips their remaining bytes.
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
            // Backslash and double quote always take a backslash, the single quote only under
            // Both.
            const bool single = text[i] == '\'' && quote == ScriptQuote::Both;
            if (text[i] == '\\' || text[i] == '"' || single) escaped += '\\';
            escaped += text[i];
        }
    }
    return escaped;
}

std::string formatNumber(double value) {
    // Non-finite values get their script names instead of what to_chars would write.
    if (const auto literal = nonFiniteLiteral(value); !literal.empty()) return std::string(literal);
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string formatFixed(double value, int decimals) {
    if (const auto literal = nonFiniteLiteral(value); !literal.empty()) return std::string(literal);
    // Negative decimal counts are treated as 0.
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
    // Escaping under ScriptQuote::Both backslashes single quotes, so one in the text does not end
    // the literal.
    return raw(name, "'" + escapeScriptString(text) + "'");
}

EventScript& EventScript::field(std::string_view name, const char* text) {
    // A null pointer is written as an empty literal.
    return field(name, std::string_view(text ? text : ""));
}

EventScript& EventScript::field(std::string_view name, bool value) {
    return raw(name, value ? "true" : "false");
}

EventScript& EventScript::field(std::string_view name, double value) {
    return raw(name, formatNumber(value));
}

EventScript& EventScript::raw(std::string_view name, std::string_view script) {
    // Each call appends one assignment such as e.count=3; in call order; a repeated name adds
    // another assignment, and the later one wins on the page.
    fields_.append(variable_).append(".").append(name).append("=").append(script).append(";");
    return *this;
}

std::string EventScript::str() const {
    // The event is created bubbling and cancelable, fields are set before dispatch, and fields_ is
    // left intact so str() can be called again.
    return "var " + variable_ + " = document.createEvent('Events');" + variable_ + ".initEvent('" +
           eventName_ + "',true,true);" + fields_ + "document.dispatchEvent(" + variable_ + ");";
}

std::string EventScript::fieldless(std::string_view eventName) {
    return EventScript(eventName, "ev").str();
}

}  // namespace platform
