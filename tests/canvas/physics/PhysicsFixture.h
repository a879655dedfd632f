#pragma once

#include "canvas/CanvasFixture.h"
#include "platform/io/Bundle.h"

#include <box2d/b2_math.h>

#include <gtest/gtest.h>

#include <string>

extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

// A fresh canvas whose context has run the bundle's physics script.
class PhysicsTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        platform::Bundle::setMainResources(TOLBIN_RESOURCES_DIR);
        canvas = freshCanvas();
        ASSERT_TRUE(canvas);
    }
    void TearDown() override {
        canvas.reset();
        platform::Bundle::setMainResources(testBundle);
        CanvasTest::TearDown();
    }

    std::string run(const std::string& expression) { return evaluate(*canvas, expression); }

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

    const std::filesystem::path testBundle = platform::Bundle::main().resourcesPath();
    std::shared_ptr<VividCanvas> canvas;
};
