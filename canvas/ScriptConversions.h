#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Conversions every binding uses between script values and native ones.

// The value as UTF-8 text by the engine's string conversion (scriptStringText); nothing when the
// conversion throws.
std::optional<std::string> JSValueToNSString(JSContextRef ctx, JSValueRef value);

// The number of a value: numbers are read as they are, anything else takes the engine's
// general conversion (as scripts convert), NaN when that throws.
double JSValueToNumberFast(JSContextRef ctx, JSValueRef value);

// A script number as an int: NaN gives 0, the fraction is dropped, and values beyond int's
// range are clamped to it, so no script number reaches an undefined conversion.
int scriptNumberToInt(double number);

// A number narrowed to a float; beyond float's range it becomes an infinity, as IEEE rounding
// would give, instead of an undefined conversion.
float scriptFloat(JSContextRef ctx, JSValueRef value);
// A number as an int (scriptNumberToInt).
int scriptInt(JSContextRef ctx, JSValueRef value);
// Booleans are written as numbers: anything that is not 0 is true.
bool scriptFlag(JSContextRef ctx, JSValueRef value);

// Argument index of a native function, or undefined when fewer were passed: members never read
// past the arguments given.
JSValueRef argumentAt(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], std::size_t index);

// The value as UTF-16 text by the engine's string conversion; nothing when the conversion throws,
// whose exception goes to `exception` when one is given, for the member to throw on.
std::optional<std::u16string> JSValueToUTF16String(JSContextRef ctx, JSValueRef value,
                                                   JSValueRef* exception = nullptr);

// A new script string with the UTF-8 text, NUL included (bytes that are not UTF-8 become
// U+FFFD); the caller releases it.
JSStringRef makeScriptString(const std::string& text);
// A script string value with the UTF-8 text.
JSValueRef makeScriptText(JSContextRef ctx, const std::string& text);
// A new Error object with the message, for a callback's exception.
JSObjectRef makeScriptError(JSContextRef ctx, const std::string& message);
// The UTF-16 code units of a script string, valid while the string lives.
std::u16string_view scriptStringUnits(JSStringRef string);
// The whole text of a script string as UTF-8, each lone surrogate as U+FFFD (utf8FromUtf16).
std::string scriptStringText(JSStringRef string);
// A property of a value; undefined when the value is no object or the lookup throws.
JSValueRef scriptProperty(JSContextRef ctx, JSValueRef value, const char* name);
