#pragma once

#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "core/views/VantoroViewController.h"
#include "platform/ui/Window.h"

#include <filesystem>
#include <memory>

namespace testkit {

// A phone screen in portrait with a new master view controller at its root, its main web view
// showing an application whose folder (made when missing) is appDirectory.
inline void showApplicationScreen(const std::filesystem::path& appDirectory,
                                  std::unique_ptr<platform::ui::Window>& window,
                                  std::shared_ptr<VantoroViewController>& controller) {
    window = std::make_unique<platform::ui::Window>("tolbin", 320, 480);
    controller = VantoroViewController::create();
    window->setRootViewController(controller);
    window->show();
    auto config = std::make_shared<AppConfig>();
    config->appDirectory = appDirectory.string();
    std::filesystem::create_directories(appDirectory);
    controller->getWebView()->setConfig(config);
}

}  // namespace testkit
