/*
 * Runs scripts in a JavaScriptCore global context prepared by a bootstrap that builds a small
 * document, timers on a fake clock and console.log, and turns script values into JSON for tests.
 * The constructor evaluates the bootstrap and calls the function it yields with the global object
 * and two native callbacks. It keeps the returned advance function protected from collection until
 * the destructor. The callbacks find their harness through the global object's private pointer and
 * append to events_ and logs_. Strings cross through UTF-16 so embedded NULs survive, and toJson
 * walks values recursively up to a fixed depth.
 */
#include "testkit/ScriptHarness.h"

#include "platform/script/ScriptText.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace testkit {
namespace {

// The page: returns the clock's advance function; `record` and `log` are native and stay
// out of the page's global names.
constexpr const char* kPageBootstrap = R"JS(
(function (global, record, log) {
  'use strict';
  class Event {
    initEvent(type, bubbles, cancelable) {
      // Not enumerable, so only the fields a script sets are recorded.
      Object.defineProperty(this, 'type', { value: String(type), configurable: true });
      Object.defineProperty(this, 'bubbles', { value: !!bubbles, configurable: true });
      Object.defineProperty(this, 'cancelable', { value: !!cancelable, configurable: true });
    }
  }
  function report(error) { log('Uncaught ' + error); }

  const listeners = new Map();
  const document = {
    createEvent(kind) { return new Event(); },
    addEventListener(name, listener) {
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(listener);
    },
    dispatchEvent(event) {
      record(event.type, event);
      for (const listener of (listeners.get(event.type) || []).slice()) {
        try { listener.call(document, event); } catch (error) { report(error); }
      }
      return true;
    }
  };

  let now = 0;
  let nextId = 1;
  const timers = new Map();  // insertion order is scheduling order
  global.setTimeout = function (callback, delay, ...args) {
    const id = nextId++;
    timers.set(id, { due: now + Math.max(0, Number(delay) || 0), callback, args });
    return id;
  };
  global.clearTimeout = function (id) { timers.delete(id); };
  function advance(milliseconds) {
    const end = now + milliseconds;
    for (;;) {
      let nextTimer = null;
      let nextTimerId = 0;
      for (const [id, timer] of timers) {
        if (timer.due <= end && (nextTimer === null || timer.due < nextTimer.due)) {
          nextTimer = timer;
          nextTimerId = id;
        }
      }
      if (nextTimer === null) break;
      timers.delete(nextTimerId);
      now = nextTimer.due;
      try { nextTimer.callback.apply(global, nextTimer.args); } catch (error) { report(error); }
    }
    now = end;
  }

  global.console = { log(...parts) { log(parts.map(String).join(' ')); } };
  global.window = global;
  global.document = document;
  return advance;
})
)JS";

// The top value is depth 0, and anything nested deeper than this becomes null, which also bounds
// the walk through a self-referencing object.
constexpr int kMaxJsonDepth = 32;

using ScriptString = std::unique_ptr<OpaqueJSString, decltype(&JSStringRelease)>;

// Whole texts, NUL included: the engine's UTF-8 calls would cut them short where the page's
// engine does not.
ScriptString makeString(std::string_view text) {
    const std::u16string units = platform::utf16FromUtf8(text);
    // The reinterpret_cast hands the units over unchanged only because JSChar and char16_t have
    // the same width.
    static_assert(sizeof(JSChar) == sizeof(char16_t));
    // The holder releases the string through JSStringRelease when it goes.
    return ScriptString(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size()),
                        &JSStringRelease);
}

std::string toStdString(JSStringRef string) {
    // Reads the UTF-16 units directly and converts them by length, so NULs inside pass through.
    const auto* units = reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(string));
    return platform::utf8FromUtf16({units, JSStringGetLength(string)});
}

std::string toStdString(JSContextRef context, JSValueRef value) {
    // Applies the script's string conversion: 3 becomes "3", and an exception object becomes text
    // such as "TypeError: ...". A failed conversion gives null and thus an empty string.
    ScriptString string(JSValueToStringCopy(context, value, nullptr), &JSStringRelease);
    return string ? toStdString(string.get()) : std::string();
}

// Whole numbers come back as integers so tests can compare them with plain ints; -0 stays a double.
nlohmann::json numberToJson(double number) {
    // Traces: 3.0 gives the integer 3; 2.5 stays a double; 1e300 is past 2^53 and stays a double;
    // NaN fails the trunc test; -0.0 passes trunc but stays a double so its sign survives.
    constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53
    const bool exactInteger = std::trunc(number) == number && std::fabs(number) <= kLargestExactInteger &&
                              !(number == 0 && std::signbit(number));
    if (exactInteger) return static_cast<std::int64_t>(number);
    return number;
}

// Declared ahead because arrays and objects recurse back into it.
nlohmann::json toJson(JSContextRef context, JSValueRef value, int depth);

nlohmann::json arrayToJson(JSContextRef context, JSObjectRef array, int depth) {
    nlohmann::json result = nlohmann::json::array();
    const auto lengthName = makeString("length");
    // Read as a property and converted to a number; for an array it is the element count.
    const double length = JSValueToNumber(context, JSObjectGetProperty(context, array, lengthName.get(), nullptr), nullptr);
    for (unsigned i = 0; i < length; ++i)
        result.push_back(toJson(context, JSObjectGetPropertyAtIndex(context, array, i, nullptr), depth + 1));
    return result;
}

nlohmann::json objectToJson(JSContextRef context, JSObjectRef object, int depth) {
    nlohmann::json result = nlohmann::json::object();
    // Only enumerable names are listed, so the Event's type, bubbles and cancelable, set as
    // non-enumerable, are left out unless a script sets them itself.
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(context, object);
    for (size_t i = 0; i < JSPropertyNameArrayGetCount(names); ++i) {
        JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
        const JSValueRef property = JSObjectGetProperty(context, object, name, nullptr);
        // Function-valued properties are skipped rather than written as null, so methods drop out
        // of the recorded fields.
        if (JSValueIsObject(context, property) && JSObjectIsFunction(context, JSValueToObject(context, property, nullptr)))
            continue;
        result[toStdString(name)] = toJson(context, property, depth + 1);
    }
    JSPropertyNameArrayRelease(names);
    return result;
}

// Strings, numbers, booleans, arrays and plain objects; anything else (and what lies too deep,
// such as a cycle) becomes null.
nlohmann::json toJson(JSContextRef context, JSValueRef value, int depth) {
    // For example, a value reached at depth 33 is the first level cut to null.
    if (depth > kMaxJsonDepth) return nullptr;
    // Undefined, null and every other type fall to the default and become null.
    switch (JSValueGetType(context, value)) {
    case kJSTypeBoolean:
        return JSValueToBoolean(context, value);
    case kJSTypeNumber:
        return numberToJson(JSValueToNumber(context, value, nullptr));
    case kJSTypeString:
        return toStdString(context, value);
    case kJSTypeObject: {
        JSObjectRef object = JSValueToObject(context, value, nullptr);
        // A function as the top value or inside an array becomes null; inside an object it is
        // skipped instead.
        if (JSObjectIsFunction(context, object)) return nullptr;
        if (JSValueIsArray(context, value)) return arrayToJson(context, object, depth);
        return objectToJson(context, object, depth);
    }
    default:
        return nullptr;
    }
}

JSValueRef makeFunction(JSContextRef context, const char* name, JSObjectCallAsFunctionCallback callback) {
    return JSObjectMakeFunctionWithCallback(context, makeString(name).get(), callback);
}

}  // namespace

ScriptHarness::ScriptHarness()
    : globalClass_(JSClassCreate(&kJSClassDefinitionEmpty)), context_(JSGlobalContextCreate(globalClass_)) {
    JSObjectRef globalObject = JSContextGetGlobalObject(context_);
    // from() reads this pointer back. The harness can be neither copied nor moved, so the pointer
    // stays valid for the context's life.
    JSObjectSetPrivate(globalObject, this);

    JSValueRef exception = nullptr;
    const auto bootstrap = makeString(kPageBootstrap);
    // The bootstrap is a parenthesised function expression, so evaluating it yields the function
    // itself.
    JSValueRef setUp = JSEvaluateScript(context_, bootstrap.get(), nullptr, nullptr, 1, &exception);
    // The order matches the bootstrap's parameters: global, record, log.
    const JSValueRef arguments[] = {globalObject, makeFunction(context_, "record", &ScriptHarness::recordEvent),
                                    makeFunction(context_, "log", &ScriptHarness::recordLog)};
    // The setup function runs only if the evaluation raised nothing; what it returns is the page's
    // advance.
    JSValueRef advance = exception ? nullptr
                                   : JSObjectCallAsFunction(context_, JSValueToObject(context_, setUp, nullptr), nullptr,
                                                            std::size(arguments), arguments, &exception);
    // Any failure throws, with the exception's text in the message.
    if (exception || !advance) throw std::runtime_error("page bootstrap failed: " + toStdString(context_, exception));
    advanceFunction_ = JSValueToObject(context_, advance, nullptr);
    // Protection stops the garbage collector from freeing the function while only C++ holds it.
    JSValueProtect(context_, advanceFunction_);
}

ScriptHarness::~ScriptHarness() {
    // Unprotects while the context still lives; the class goes last because the context was made
    // from it.
    JSValueUnprotect(context_, advanceFunction_);
    JSGlobalContextRelease(context_);
    JSClassRelease(globalClass_);
}

ScriptHarness::Result ScriptHarness::evaluate(std::string_view script) {
    JSValueRef exception = nullptr;
    const auto source = makeString(script);
    // Scripts share the page's global scope, so var and function declarations persist between
    // calls and global() can read them.
    JSValueRef value = JSEvaluateScript(context_, source.get(), nullptr, nullptr, 1, &exception);
    // The exception's string conversion, such as "ReferenceError: ...".
    if (exception) return {toStdString(context_, exception), true};
    // For example, undefined gives "undefined" and a plain object gives "[object Object]".
    return {toStdString(context_, value), false};
}

void ScriptHarness::advance(double milliseconds) {
    JSValueRef argument = JSValueMakeNumber(context_, milliseconds);
    // Errors in timer callbacks are caught inside advance and logged as "Uncaught ..."; an
    // exception from the call itself goes nowhere.
    JSObjectCallAsFunction(context_, advanceFunction_, nullptr, 1, &argument, nullptr);
}

nlohmann::json ScriptHarness::global(std::string_view name) {
    const auto propertyName = makeString(name);
    // A missing name reads as undefined and so comes back as null.
    return toJson(context_, JSObjectGetProperty(context_, JSContextGetGlobalObject(context_), propertyName.get(), nullptr), 0);
}

ScriptHarness& ScriptHarness::from(JSContextRef context) {
    // Valid only for a context made by a ScriptHarness, whose global object holds this pointer.
    return *static_cast<ScriptHarness*>(JSObjectGetPrivate(JSContextGetGlobalObject(context)));
}

JSValueRef ScriptHarness::recordEvent(JSContextRef context, JSObjectRef, JSObjectRef, size_t count,
                                      const JSValueRef arguments[], JSValueRef*) {
    // The event is converted at once, so later changes to it are not seen; a call with fewer than
    // two arguments records nothing.
    if (count >= 2)
        from(context).events_.push_back({toStdString(context, arguments[0]), toJson(context, arguments[1], 0)});
    return JSValueMakeUndefined(context);
}

JSValueRef ScriptHarness::recordLog(JSContextRef context, JSObjectRef, JSObjectRef, size_t count,
                                    const JSValueRef arguments[], JSValueRef*) {
    // Each console.log call or uncaught report adds one entry; a call with no argument adds
    // nothing.
    if (count >= 1) from(context).logs_.push_back(toStdString(context, arguments[0]));
    return JSValueMakeUndefined(context);
}

}  // namespace testkit
