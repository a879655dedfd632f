#pragma once

#include "core/bridge/VantoroWebView.h"
#include "platform/io/Files.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "testkit/BuildPaths.h"
#include "testkit/LoopbackServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

// A container web view in a real window, and a loopback server that serves a test page at
// "/page.html" and the container's page library at "/vantoro.js".
struct ServedPage {
    ServedPage(const std::string& title, const std::string& page) : window(title, 800, 600) {
        const auto library =
            platform::Files::readFile(testkit::paths::builtBundle() / "vantoro_iphone.js");
        EXPECT_TRUE(library) << "the page library is missing from the bundle";
        server.reply("/vantoro.js", testkit::CannedReply(200, library.value_or(""), "application/javascript"));
        server.reply("/page.html", testkit::CannedReply(200, page, "text/html"));
        window.setRootView(root);
        root->addSubview(webView);
    }

    void load() {
        window.show();
        webView->loadURL(server.url("/page.html"));
    }

    testkit::LoopbackServer server;
    platform::ui::Window window;
    std::shared_ptr<platform::ui::View> root = platform::ui::View::create();
    std::shared_ptr<VantoroWebView> webView = VantoroWebView::create({0, 0, 800, 600});
};
