#pragma once

#include <JavaScriptCore/JavaScript.h>

// A script function kept by native code: protected from collection while held, let go when
// replaced or released. Release it before its context goes.
class ProtectedCallback {
public:
    ProtectedCallback() = default;
    ~ProtectedCallback() { reset(); }
    ProtectedCallback(const ProtectedCallback&) = delete;
    ProtectedCallback& operator=(const ProtectedCallback&) = delete;

    void set(JSContextRef ctx, JSObjectRef function) {
        if (function) JSValueProtect(ctx, function);
        reset();
        ctx_ = ctx;
        function_ = function;
    }
    void reset() {
        if (function_) JSValueUnprotect(ctx_, function_);
        function_ = nullptr;
    }
    JSObjectRef get() const { return function_; }

private:
    JSContextRef ctx_ = nullptr;
    JSObjectRef function_ = nullptr;
};
