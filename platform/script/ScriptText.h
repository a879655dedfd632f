#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Which quote characters of a literal get a backslash.
enum class ScriptQuote {
    Both,    // either kind of literal
    // A double-quoted literal that must also stay a JSON string: "'" is left alone and the
    // other control characters become \u escapes.
    Double,
};

// Replaces each ill-formed part of UTF-8 text (the longest prefix of a sequence that could
// still have been valid, or a single byte) by U+FFFD: the rule Json::write follows too, for
// text from addresses, servers and files that nobody checked.
std::string replaceInvalidUtf8(std::string_view bytes);

// Script engines keep text as UTF-16 code units, which may hold a lone surrogate that UTF-8
// (and so every file and JSON text of ours) cannot carry. These convert whole texts, NUL and all.
// The units as UTF-8; nothing when they hold a lone surrogate, for a store that must keep
// exactly what it was given.
std::optional<std::string> exactUtf8FromUtf16(std::u16string_view units);
// The units as UTF-8 with each lone surrogate as U+FFFD, as the web converts them for text it
// shows or sends.
std::string utf8FromUtf16(std::u16string_view units);
// UTF-8 as UTF-16 code units; ill-formed parts become U+FFFD as in replaceInvalidUtf8.
std::u16string utf16FromUtf8(std::string_view bytes);

// Escapes text for a quoted script string literal: a backslash before each backslash and quote
// of the kind asked for, CR and LF as \r and \n, and U+2028/U+2029 as \u escapes (they end a
// line in older script engines). Bytes that are not UTF-8 become U+FFFD (replaceInvalidUtf8).
// Every text placed inside injected script goes through here.
std::string escapeScriptString(std::string_view text, ScriptQuote quote = ScriptQuote::Both);

// Whole numbers, exactly as the page should see them ("char" is left out so a character is
// never written as its code by accident).
template <typename T>
concept ScriptInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

// Numbers for script and JSON text, independent of the process locale. Doubles are written in
// the shortest form that reads back to the same value; NaN and infinities as the script
// literals NaN, Infinity and -Infinity.
std::string formatNumber(double value);

template <ScriptInteger T>
std::string formatNumber(T value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Like printf "%.*f" (six decimals is "%f"), but never with a locale's decimal comma.
std::string formatFixed(double value, int decimals);

// Builds the script that dispatches a DOM event to the page:
// "var e = document.createEvent('Events');e.initEvent('<name>',true,true);<fields>document.dispatchEvent(e);"
// Text fields are single-quoted and escaped; numbers and booleans are bare.
class EventScript {
public:
    explicit EventScript(std::string_view eventName, std::string_view variable = "e");

    EventScript& field(std::string_view name, std::string_view text);
    // Without this a string literal would pick the bool overload.
    EventScript& field(std::string_view name, const char* text);
    EventScript& field(std::string_view name, bool value);
    EventScript& field(std::string_view name, double value);
    template <ScriptInteger T>
    EventScript& field(std::string_view name, T value) {
        return raw(name, formatNumber(value));
    }

    // A field whose value is already script (an array literal, for instance).
    EventScript& raw(std::string_view name, std::string_view script);

    std::string str() const;
    operator std::string() const { return str(); }

    // The form with the variable "ev" and no fields.
    static std::string fieldless(std::string_view eventName);

private:
    std::string variable_;
    std::string eventName_;
    std::string fields_;
};

}  // namespace platform
