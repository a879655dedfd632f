// The companion browser's application panel: a bookmarked application runs here, full screen
// under a bar of three buttons, and closes back to the browser.
#include "core/views/VantoroViewController.h"

#include "core/bridge/InvokedCommand.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/CompanionHost.h"
#include "core/config/AppCache.h"
#include "core/views/CompanionShell.h"
#include "platform/io/Bundle.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

using namespace platform::ui;

namespace {

constexpr double kBarHeight = 20;
constexpr double kButtonWidth = 96;
// What closing an application stops, as leaving a page for an install does.
constexpr const char* kCloseCalls[] = {"vantoro://VantoroPlayer.stop", "vantoro://VantoroPlayer.stopAudio",
                                       "vantoro://VantoroCanvas.reset"};

// Below the bar, down to the bottom of the screen.
Rect belowBar(const Rect& screen) { return {0, kBarHeight, screen.width, screen.height - kBarHeight}; }

// The return address and the bookmark page leave the container: only for the web and for the
// schemes the bundle lets it open.
void openOutside(const std::string& address, const char* what) {
    const auto url = platform::Url::parse(address);
    if (!url || (!platform::isWebAddress(address) && !platform::Bundle::main().opensScheme(url->scheme))) {
        platform::logError("application panel: %s '%s' not opened: not a scheme the container opens", what,
                           address.c_str());
        return;
    }
    Launcher::open(address);
}

bool hasIndexPage(const AppConfig& config) {
    const auto webFolder = AppCache::appWebFolder(config);
    std::error_code error;
    return webFolder && std::filesystem::exists(*webFolder / AppCache::kIndexPage, error);
}

}  // namespace

// The shell made the panel's view, hidden; the panel fills it.
void VantoroViewController::makeApp() {
    panel.appView = shell->appView;

    appWebView = VantoroWebView::create();
    appWebView->setBackgroundColor(kClear);
    showPanel(false);
    panel.appView->addSubview(appWebView);

    panel.appFooter = View::create();
    panel.appFooter->setBackgroundColor(kWhite);
    panel.appView->addSubview(panel.appFooter);
    panel.appFooterBkg = ImageView::create();
    panel.appFooterBkg->setImage(shellPicture("app_nav_bar-stretcher.png"));
    panel.appView->addSubview(panel.appFooterBkg);

    const auto barButton = [this](const std::string& image) {
        auto button = Button::create();
        button->setImage(shellPicture(image));
        panel.appView->addSubview(button);
        return button;
    };
    // Updating from the panel was never offered: its button shows, disabled.
    panel.appUpdate = barButton("appnav_update.png");
    panel.appUpdate->setEnabled(false);
    panel.appFavorite = barButton("appnav_add_home.png");
    panel.appClose = barButton("appnav_close.png");
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    const auto tapped = [weakSelf](void (*operation)(VantoroViewController&)) {
        return [weakSelf, operation] {
            if (auto self = std::static_pointer_cast<VantoroViewController>(weakSelf.lock())) operation(*self);
        };
    };
    panel.appFavorite->addAction(ControlEvent::TouchUpInside,
                                 tapped([](VantoroViewController& self) { self.onFavoriteApp(); }));
    panel.appClose->addAction(ControlEvent::TouchUpInside,
                              tapped([](VantoroViewController& self) { self.onCloseApp(true); }));
    layoutAppPanel();
}

// The panel's web view hides with it, so that it is the active page, and hears the pages' events,
// only while an application runs.
void VantoroViewController::showPanel(bool shown) {
    panel.appView->setHidden(!shown);
    appWebView->setHidden(!shown);
}

// Over the whole screen as it is turned now, whether the status bar shows or not; the canvas
// host, which lives in the panel, shares the web view's place.
void VantoroViewController::layoutAppPanel() {
    Rect screen = mainScreenBounds();
    if (!isPortrait(interfaceOrientation())) screen = {0, 0, screen.height, screen.width};
    const double width = screen.width;
    panel.appView->setFrame(screen);
    appWebView->setFrame(belowBar(screen));
    if (vividCanvas) vividCanvas->setFrame(belowBar(screen));
    panel.appFooter->setFrame({0, 0, width, kBarHeight});
    panel.appFooterBkg->setFrame({0, 0, width, kBarHeight});
    panel.appUpdate->setFrame({0, 0, kButtonWidth, kBarHeight});
    panel.appFavorite->setFrame({width / 2 - kButtonWidth / 2, 0, kButtonWidth, kBarHeight});
    panel.appClose->setFrame({width - kButtonWidth, 0, kButtonWidth, kBarHeight});
}

void VantoroViewController::onRunApp() {
    const BookmarkPtr bookmark = panel.runBmk;
    const auto config = bookmark ? bookmark->appconfig : nullptr;
    CompanionHost* host = companionHost();
    if (!config || !host || !panel.appView) {
        VTLog("onRunApp: nothing to run");
        return;
    }
    std::string address = config->siteURL;
    if (address.empty()) {
        if (!hasIndexPage(*config)) return startDownload(bookmark);
        const auto dataFolder = AppCache::appDataFolder(*config);
        if (dataFolder && AppCache::hasPendingUpdate(*dataFolder)) host->installUpdate(*config);
        address = webRootOf(config->appName, config->relName) + "/" + std::string(AppCache::kIndexPage);
    }
    VTLog("onRunApp: %s", address.c_str());
    showAppPanel(config, address);
}

// The grid shows the bookmark's progress while its package comes in; no other bookmark opens
// until the install has ended.
void VantoroViewController::startDownload(const BookmarkPtr& bookmark) {
    shell->bInstalling = true;
    panel.installBmk = bookmark;
    panel.runBmk = nullptr;
    bookmark->isDownloading = true;
    platform::RunLoop::post([bookmark] {
        if (CompanionHost* host = companionHost()) host->startAppDownload(bookmark);
    });
    // The grid's page that holds the bookmark, where its progress shows.
    const auto& list = shell->arAllBookmarks;
    if (const auto found = std::find(list.begin(), list.end(), bookmark); found != list.end()) {
        shell->startIndex = shell->pageStartOf(static_cast<std::size_t>(found - list.begin()));
    }
    redrawBookmarks();
}

void VantoroViewController::showAppPanel(const std::shared_ptr<AppConfig>& config, const std::string& address) {
    hideTabs();
    if (Window* window = Window::keyWindow()) window->setStatusBarHidden(true);
    appWebView->setConfig(config);
    appWebView->loadURL(address);
    if (vividCanvas) panel.appView->insertSubview(vividCanvas, 0);
    showPanel(true);
    setAutoRotate(true);
    setRotateOrientation("any");
}

void VantoroViewController::onCloseApp(bool fromCloseButton) {
    if (!panel.appView) return;  // only the companion browser has the panel
    checkForWrongOrientation();
    showPanel(false);
    layoutAppPanel();
    if (Window* window = Window::keyWindow()) window->setStatusBarHidden(false);
    appWebView->loadURL("about:blank");
    panel.runBmk = nullptr;
    for (const char* call : kCloseCalls) appWebView->execute(InvokedCommand::newFromUrl(call));
    setRotateOrientation("portrait");
    setAutoRotate(false);
    const CompanionHost* host = companionHost();
    const std::string returnAddress = host ? host->returnAddress() : std::string();
    if (fromCloseButton && !returnAddress.empty()) openOutside(returnAddress, "return address");
    refreshBookmarks();
}

// The launch address's site, or the running bookmark's, in a new tab. The address is taken:
// a later bookmark does not find it again.
void VantoroViewController::onRunSite() {
    if (!shell) return;
    std::string address = runUrl();
    if (address.empty() && panel.runBmk && panel.runBmk->appconfig) {
        if (webView) webView->setConfig(panel.runBmk->appconfig);
        address = panel.runBmk->appconfig->siteURL;
        panel.runBmk = nullptr;
    }
    setRunUrl("");
    if (address.empty()) return;
    showWeb(address);
    addNewEmptyTab();
}

void VantoroViewController::onFavoriteApp() {
    const auto config = panel.runBmk ? panel.runBmk->appconfig : nullptr;
    if (config && !config->siteBook.empty()) openOutside(config->siteBook, "bookmark page");
}

bool VantoroViewController::bInstalling() const { return shell && shell->bInstalling; }

void VantoroViewController::setBInstalling(bool installing) {
    if (shell) shell->bInstalling = installing;
}
