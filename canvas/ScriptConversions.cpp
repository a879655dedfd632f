/*
 * Converts script values to native numbers and texts and back for the bindings. Numbers go through
 * JSValueToNumberFast and are then clamped into int or float. Texts cross the engine boundary as
 * UTF-16 units (scriptStringUnits). Every JSStringRef made here is released before returning,
 * except makeScriptString's, which belongs to the caller.
 */
#include "canvas/ScriptConversions.h"

#include "platform/script/ScriptText.h"

#include <cmath>
#include <limits>

std::optional<std::string> JSValueToNSString(JSContextRef ctx, JSValueRef value) {
    JSValueRef exception = nullptr;
    JSStringRef string = JSValueToStringCopy(ctx, value, &exception);
    // A null string means the conversion threw; the exception is dropped and the caller only sees
    // nothing.
    if (!string) return std::nullopt;
    std::string text = scriptStringText(string);
    JSStringRelease(string);
    return text;
}

double JSValueToNumberFast(JSContextRef ctx, JSValueRef value) {
    // A number needs no conversion, so no exception slot is passed.
    if (JSValueIsNumber(ctx, value)) return JSValueToNumber(ctx, value, nullptr);
    JSValueRef exception = nullptr;
    const double number = JSValueToNumber(ctx, value, &exception);
    // Example: a value whose valueOf throws gives NaN, which scriptNumberToInt then turns into 0.
    return exception ? std::numeric_limits<double>::quiet_NaN() : number;
}

int scriptNumberToInt(double number) {
    if (std::isnan(number)) return 0;
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    // The bounds are exact in double, so the cast below only sees numbers inside int's range: 3e9
    // gives INT_MAX, and -2.7 gives -2.
    if (number <= lowest) return std::numeric_limits<int>::min();
    if (number >= highest) return std::numeric_limits<int>::max();
    return static_cast<int>(number);
}

float scriptFloat(JSContextRef ctx, JSValueRef value) {
    const double number = JSValueToNumberFast(ctx, value);
    constexpr double largest = std::numeric_limits<float>::max();
    // NaN and infinities pass unchanged; only finite numbers beyond float's largest, such as 1e39,
    // become an infinity of their sign.
    if (std::isfinite(number) && std::fabs(number) > largest) {
        constexpr float infinity = std::numeric_limits<float>::infinity();
        return number > 0 ? infinity : -infinity;
    }
    return static_cast<float>(number);
}

int scriptInt(JSContextRef ctx, JSValueRef value) { return scriptNumberToInt(JSValueToNumberFast(ctx, value)); }

bool scriptFlag(JSContextRef ctx, JSValueRef value) { return JSValueToNumberFast(ctx, value) != 0; }

JSValueRef argumentAt(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], std::size_t index) {
    return index < argc ? argv[index] : JSValueMakeUndefined(ctx);
}

std::optional<std::u16string> JSValueToUTF16String(JSContextRef ctx, JSValueRef value, JSValueRef* exception) {
    JSValueRef thrown = nullptr;
    JSStringRef string = JSValueToStringCopy(ctx, value, &thrown);
    if (!string) {
        // The slot is written only when one was given and something was thrown.
        if (exception && thrown) *exception = thrown;
        return std::nullopt;
    }
    // The units are copied before the string is released, since the view points into it.
    std::u16string text(scriptStringUnits(string));
    JSStringRelease(string);
    return text;
}

// The engine's own UTF-8 calls stop at a lone surrogate one way and at a NUL the other: texts
// cross as their UTF-16 code units instead.
JSStringRef makeScriptString(const std::string& text) {
    const std::u16string units = platform::utf16FromUtf8(text);
    // JSChar is the engine's name for a UTF-16 code unit; the engine copies the units.
    static_assert(sizeof(JSChar) == sizeof(char16_t));
    // The length is in code units, so embedded NUL characters are kept.
    return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
}

std::u16string_view scriptStringUnits(JSStringRef string) {
    // The engine keeps its units as char16_t and hands them out as JSChar.
    return {reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(string)), JSStringGetLength(string)};
}

std::string scriptStringText(JSStringRef string) { return platform::utf8FromUtf16(scriptStringUnits(string)); }

JSValueRef scriptProperty(JSContextRef ctx, JSValueRef value, const char* name) {
    if (!JSValueIsObject(ctx, value)) return JSValueMakeUndefined(ctx);
    JSStringRef key = JSStringCreateWithUTF8CString(name);
    JSValueRef exception = nullptr;
    const JSValueRef property = JSObjectGetProperty(ctx, JSValueToObject(ctx, value, nullptr), key, &exception);
    JSStringRelease(key);
    // A throwing getter and a missing property both give undefined.
    return property && !exception ? property : JSValueMakeUndefined(ctx);
}

JSValueRef makeScriptText(JSContextRef ctx, const std::string& text) {
    JSStringRef string = makeScriptString(text);
    const JSValueRef value = JSValueMakeString(ctx, string);
    JSStringRelease(string);
    return value;
}

JSObjectRef makeScriptError(JSContextRef ctx, const std::string& message) {
    const JSValueRef text = makeScriptText(ctx, message);
    return JSObjectMakeError(ctx, 1, &text, nullptr);
}
