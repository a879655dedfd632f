#pragma once

#include "CanvasFixture.h"

#include "platform/io/Bundle.h"

// The canvas with the shipped canvas scripts, so `Vantoro`, the timers and local storage are
// the ones games get; the application delegate's main web view is the master controller's.
class HostServicesTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        platform::Bundle::setMainResources(TOLBIN_RESOURCES_DIR);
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
