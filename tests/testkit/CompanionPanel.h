#pragma once

#include "core/app/VantoroDelegate.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppCache.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/RefusedAddress.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

// What the stand-ins of the player and canvas commands were asked, as "Class.method" (main thread).
inline std::vector<std::string>& standInCalls() {
    static std::vector<std::string> calls;
    return calls;
}

struct PlayerStandIn : VantoroCommand {
    void stop(const Arguments&, const Options&) { standInCalls().push_back("VantoroPlayer.stop"); }
    void stopAudio(const Arguments&, const Options&) { standInCalls().push_back("VantoroPlayer.stopAudio"); }
};

struct CanvasStandIn : VantoroCommand {
    void reset(const Arguments&, const Options&) { standInCalls().push_back("VantoroCanvas.reset"); }
};

// A phone in portrait running the companion browser on the headless view layer: the application
// delegate in companion mode with the master view controller at the window's root, the local
// server's port a setting, and the player and canvas commands stand-ins that record their calls.
class CompanionPanelTest : public ::testing::Test {
protected:
    static constexpr int kLocalPort = 47831;

    CompanionPanelTest() {
        CommandRegistry::registerClass<PlayerStandIn>(
            "VantoroPlayer", {{"stop", &PlayerStandIn::stop}, {"stopAudio", &PlayerStandIn::stopAudio}});
        CommandRegistry::registerClass<CanvasStandIn>("VantoroCanvas", {{"reset", &CanvasStandIn::reset}});
        standInCalls().clear();
        setLocalServerPort(kLocalPort);
        delegate.isWebContainer = true;
        window = std::make_unique<platform::ui::Window>("tolbin", 320, 480);
        controller = VantoroViewController::create();
        delegate.viewController = controller;
        window->setRootViewController(controller);
        window->show();
    }

    void TearDown() override {
        for (const auto& alert : platform::ui::AlertView::visibleAlerts()) {
            alert->setDelegate(nullptr);
            alert->dismissWithClickedButtonIndex(0);
        }
        documents.finishWork();
        setLocalServerPort(58888);
    }

    // An application bookmark of version 1 whose configuration is stored in its data folder;
    // moreXml goes inside the configuration's element. Without a bundleURL, the package's address
    // refuses connections, so no package ever comes.
    BookmarkPtr application(const std::string& app, const std::string& rel, const std::string& moreXml = "",
                            const std::optional<std::string>& bundleURL = std::nullopt) {
        const std::string xml = "<APPCONFIG><CONFIG appname=\"" + app + "\" release=\"" + rel +
                                "\" pkgname=\"PRODUCTION\"/><BUNDLE version=\"1\" bundleURL=\"" +
                                bundleURL.value_or(noPackage.url("/package.zip")) +
                                "\"/>" + moreXml + "</APPCONFIG>";
        const auto folder = dataFolder(app, rel);
        EXPECT_TRUE(platform::Files::writeAtomic(folder / AppCache::kConfigFile, xml));
        auto bookmark = std::make_shared<Bookmark>();
        bookmark->name = app;
        bookmark->appname = app;
        bookmark->relname = rel;
        bookmark->isApplication = true;
        bookmark->appconfig = delegate.parseAppConfig((folder / AppCache::kConfigFile).string());
        EXPECT_TRUE(bookmark->appconfig && bookmark->appconfig->bParsed) << xml;
        return bookmark;
    }

    std::filesystem::path dataFolder(const std::string& app, const std::string& rel) const {
        return documents.documents() / app / rel;
    }
    std::filesystem::path webFolder(const std::string& app, const std::string& rel) const {
        return documents.documents() / AppCache::kCacheRootName / app / rel;
    }

    // The panel's views in their order: web view, bar, bar picture, update, favourite, close;
    // a canvas host, once there is one, lies below them.
    std::shared_ptr<platform::ui::View> panelPart(std::size_t index) {
        const auto& views = controller->appView()->subviews();
        return views.at(views.size() - 6 + index);
    }
    std::shared_ptr<VantoroWebView> appWebView() { return std::dynamic_pointer_cast<VantoroWebView>(panelPart(0)); }
    std::shared_ptr<platform::ui::Button> closeButton() {
        return std::dynamic_pointer_cast<platform::ui::Button>(panelPart(5));
    }
    std::string shownAddress() {
        const auto& loads = appWebView()->headless()->loadedURLs();
        return loads.empty() ? std::string() : loads.back();
    }

    // Every orientation, or portrait alone.
    bool allowsEveryOrientation() {
        return controller->supportedInterfaceOrientations() == 30 && controller->shouldAutorotateToInterfaceOrientation(3);
    }
    bool allowsOnlyPortrait() {
        return controller->supportedInterfaceOrientations() == 2 && !controller->shouldAutorotateToInterfaceOrientation(3);
    }

    TempDocuments documents;
    RefusedAddress noPackage;
    VantoroDelegate delegate;
    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<VantoroViewController> controller;
};

}  // namespace testkit
