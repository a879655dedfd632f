#pragma once

#include "tests/canvas/CanvasFixture.h"

#include "canvas/Canvas/JS_Canvas.h"
#include "platform/gl/Api.h"

#include <memory>
#include <string>

// A fresh canvas host whose script makes and draws canvases.
class CanvasDrawingTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        host = freshCanvas();
        ASSERT_TRUE(host);
    }
    void TearDown() override {
        host.reset();
        CanvasTest::TearDown();
    }

    std::string run(const std::string& expression) { return evaluate(*host, expression); }

    // A script canvas of the size, kept in the script variable name.
    JS_Canvas& makeCanvas(const std::string& name, int width, int height) {
        return *native<JS_Canvas>("var " + name + " = new _native.Canvas(); " + name + ".width = " +
                                  std::to_string(width) + "; " + name + ".height = " + std::to_string(height) + "; " +
                                  name);
    }

    template <class Class>
    Class* native(const std::string& expression) {
        JSStringRef script = makeScriptString(expression);
        const JSValueRef value = JSEvaluateScript(host->ctx(), script, nullptr, nullptr, 0, nullptr);
        JSStringRelease(script);
        auto* object = nativeObject<Class>(host->ctx(), value);
        EXPECT_TRUE(object) << expression;
        return object;
    }

    // A flat-coloured quad at the destination, on a cleared canvas.
    static void fill(JS_Canvas& canvas, std::uint32_t color, float x, float y, float w, float h) {
        canvas.setCurrentTexture(nullptr);
        canvas.drawQuadWithColor(color, 0, 0, 0, 0, x, y, w, h, false, 0);
    }

    std::shared_ptr<VividCanvas> host;
};

// Blending on, as the screen canvas switches it on for all canvases when it is made; a canvas
// "c" of 64 x 32, cleared, whose colour styles and composite operation tests set.
class BlendingCanvasTest : public CanvasDrawingTest {
protected:
    void SetUp() override {
        CanvasDrawingTest::SetUp();
        platform::gl::api().enable(platform::gl::kBlend);
        canvas = &makeCanvas("c", 64, 32);
        canvas->clear();
    }
    void TearDown() override {
        run("c.globalCompositeOperation = 'source-over'; c.samplingMode = 'sharp'");
        platform::gl::api().disable(platform::gl::kBlend);
        CanvasDrawingTest::TearDown();
    }

    JS_Canvas* canvas = nullptr;
};
