#pragma once

#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Window.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Every script a web view evaluates, with the web view's name, in one shared order.
struct ScriptLog {
    struct Entry {
        std::string view;
        std::string script;
        bool onMainThread;
    };
    std::mutex mutex;
    std::vector<Entry> entries;

    void watch(const std::shared_ptr<VantoroWebView>& webView, const std::string& name) {
        webView->headless()->setScriptSink([this, name](const std::string& script) {
            std::lock_guard lock(mutex);
            entries.push_back({name, script, platform::RunLoop::isMainThread()});
        });
    }
    std::vector<std::string> viewsThatGot(const std::string& script) {
        std::lock_guard lock(mutex);
        std::vector<std::string> views;
        for (const auto& entry : entries) {
            if (entry.script == script) views.push_back(entry.view);
        }
        return views;
    }
};

// The screen of a phone in portrait with the master view controller at its root.
class MasterViewTest : public ::testing::Test {
protected:
    void SetUp() override { platform::RunLoop::useVirtualClock(true); }

    void start() {
        window = std::make_unique<platform::ui::Window>("tolbin", 320, 480);
        controller = VantoroViewController::create();
        window->setRootViewController(controller);
        window->show();
    }

    std::shared_ptr<platform::ui::View> root() { return controller->view(); }
    // The views of the tree in z-order: 0 main, 1 ad, 2 rich, 3 remote, 4 blocker, 5 message,
    // 6 spinner, 7 remote close, 8 rich splash, 9 rich spinner, 10 rich message, 11 rich close.
    std::shared_ptr<platform::ui::View> layer(std::size_t index) { return root()->subviews().at(index); }
    std::shared_ptr<VantoroWebView> webLayer(std::size_t index) {
        return std::dynamic_pointer_cast<VantoroWebView>(layer(index));
    }

    testkit::TempDocuments documents;
    VantoroDelegate delegate;
    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<VantoroViewController> controller;
};

