#pragma once

#include "canvas/CanvasCommands.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/ui/Window.h"
#include "testkit/ApplicationScreen.h"
#include "testkit/BuildPaths.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

// A phone screen in portrait with the master view controller at its root, its main web view
// showing an application whose folder the test fills, and the canvas commands registered.
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::useVirtualClock(true);
        registerCanvasCommands();
        testkit::showApplicationScreen(appDirectory, window, controller);
    }

    void TearDown() override {
        platform::Settings::shared().replace(nlohmann::json::object());
        platform::RunLoop::resetForTests();
    }

    // The host view the canvas command works on after a reset.
    std::shared_ptr<VividCanvas> freshCanvas() {
        controller->resetVividCanvas();
        return std::dynamic_pointer_cast<VividCanvas>(controller->getVividCanvas());
    }

    // The value of the expression in the canvas's context as text ("undefined" included), or
    // "threw: " and the exception.
    static std::string evaluate(const VividCanvas& canvas, const std::string& expression) {
        JSStringRef script = makeScriptString(expression);
        JSValueRef exception = nullptr;
        const JSValueRef value = JSEvaluateScript(canvas.ctx(), script, nullptr, nullptr, 0, &exception);
        JSStringRelease(script);
        if (exception) return "threw: " + JSValueToNSString(canvas.ctx(), exception).value_or("?");
        return JSValueToNSString(canvas.ctx(), value).value_or("?");
    }

    void writeAppFile(const std::string& relative, const std::string& text) {
        const auto file = appDirectory / relative;
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(platform::Files::writeAtomic(file, text));
    }

    testkit::TempDocuments documents;
    VantoroDelegate delegate;
    std::filesystem::path appDirectory = documents.documents() / "A" / "R";
    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<VantoroViewController> controller;
};

// The canvas with the shipped canvas scripts, so `Vantoro`, the timers, local storage and the
// physics classes are the ones games get; the application delegate's main web view is the
// master controller's.
class ShippedScriptsCanvasTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        platform::Bundle::setMainResources(testkit::paths::builtBundle());
        delegate.viewController = controller;
        canvas = freshCanvas();
        ASSERT_TRUE(canvas);
    }
    void TearDown() override {
        canvas.reset();
        platform::Bundle::setMainResources(testBundle);
        CanvasTest::TearDown();
    }

    std::string run(const std::string& expression) { return evaluate(*canvas, expression); }

    const std::filesystem::path testBundle = platform::Bundle::main().resourcesPath();
    std::shared_ptr<VividCanvas> canvas;
};
