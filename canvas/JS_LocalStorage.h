#pragma once

#include "canvas/JS_BaseClass.h"

// The canvas's local storage ("LocalStorage"): text items kept in the user defaults under
// "js.<application name>.<key>", written to disk at every change. Keys and values are kept whole,
// every UTF-16 code unit of them, NUL included. setItem refuses what the store cannot keep
// exactly, throws and stores nothing: a key or value with a lone surrogate, which the file's
// UTF-8 cannot hold, with an error named "InvalidCharacterError" (code 5, the DOM's error for a
// character an operation cannot take), and an item that would take the application past its
// StorageQuota as Web Storage refuses it, with "QuotaExceededError" (code 22).
class JS_LocalStorage : public JS_BaseClass {
public:
    JSValueRef _func_getItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef* exception);
    JSValueRef _func_setItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef* exception);
    JSValueRef _func_removeItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef* exception);
    JSValueRef _func_clear(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    static const JSNativeClass nativeClass;
};
