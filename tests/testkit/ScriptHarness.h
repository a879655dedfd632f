#pragma once

#include <JavaScriptCore/JavaScript.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// A stand-in page for injected scripts: a fresh JavaScriptCore context with a small `document`
// (createEvent, addEventListener, dispatchEvent), timers on a fake clock, console.log and
// `window`. Every dispatched event is recorded with its fields, so tests prove what a script
// does by running it.
class ScriptHarness {
public:
    struct Result {
        std::string text;  // the value as a string, or the exception's text
        bool threw = false;
    };

    struct RecordedEvent {
        std::string name;
        nlohmann::json fields;  // the event object's own fields at dispatch time
    };

    ScriptHarness();
    ~ScriptHarness();
    ScriptHarness(const ScriptHarness&) = delete;
    ScriptHarness& operator=(const ScriptHarness&) = delete;

    Result evaluate(std::string_view script);

    // Moves the fake clock on, running due timers in order of due time, then of scheduling.
    void advance(double milliseconds);

    const std::vector<RecordedEvent>& events() const { return events_; }
    // console.log lines, and exceptions thrown by listeners and timers ("Uncaught ...").
    const std::vector<std::string>& logs() const { return logs_; }
    // A global variable as JSON (null when it is missing or undefined).
    nlohmann::json global(std::string_view name);

private:
    static JSValueRef recordEvent(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*);
    static JSValueRef recordLog(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*);
    static ScriptHarness& from(JSContextRef context);

    JSClassRef globalClass_;
    JSGlobalContextRef context_;
    JSObjectRef advanceFunction_ = nullptr;
    std::vector<RecordedEvent> events_;
    std::vector<std::string> logs_;
};

}  // namespace testkit
