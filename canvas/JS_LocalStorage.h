#pragma once

#include "canvas/JS_BaseClass.h"

// The canvas's local storage ("LocalStorage"): text items kept in the user defaults under
// "js.<application name>.<key>", written to disk at every change. An item that would take the
// application past its StorageQuota is refused as Web Storage refuses it: setItem throws an
// error named "QuotaExceededError" (code 22) and stores nothing.
class JS_LocalStorage : public JS_BaseClass {
public:
    JSValueRef _func_getItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_setItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef* exception);
    JSValueRef _func_removeItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_clear(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    static const JSNativeClass nativeClass;
};
