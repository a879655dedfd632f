#pragma once

#include "canvas/CanvasFixture.h"

#include <box2d/b2_math.h>

#include <gtest/gtest.h>

#include <string>

extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

// A fresh canvas whose context has run the bundle's physics script.
class PhysicsTest : public ShippedScriptsCanvasTest {
protected:
    JSValueRef value(const std::string& expression) {
        JSStringRef script = makeScriptString(expression);
        const JSValueRef result = JSEvaluateScript(canvas->ctx(), script, nullptr, nullptr, 0, nullptr);
        JSStringRelease(script);
        return result;
    }

    double number(const std::string& expression) { return JSValueToNumber(canvas->ctx(), value(expression), nullptr); }

    // The vector a script expression gives, read natively.
    void expectVector(const std::string& expression, b2Vec2 expected) {
        EXPECT_EQ(number("(" + expression + ").x"), static_cast<double>(expected.x)) << expression;
        EXPECT_EQ(number("(" + expression + ").y"), static_cast<double>(expected.y)) << expression;
    }

    template <class Class>
    Class* native(const std::string& expression) {
        return nativeObject<Class>(canvas->ctx(), value(expression));
    }

    // Collects the context and lets the main loop release what the collection let go.
    void collect() {
        JSSynchronousGarbageCollectForDebugging(canvas->ctx());
        platform::RunLoop::pump(0);
    }
};
