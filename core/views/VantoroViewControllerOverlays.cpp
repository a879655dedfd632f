// The overlays of the master view: remote site, rich message, full-screen ad, update blocker
// and the barcode reader's results.
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VTSNotification.h"
#include "core/bridge/VantoroWebView.h"
#include "core/cache/VantoroCache.h"
#include "core/config/AppConfig.h"
#include "core/views/BarcodeReaderController.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/Barcode.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

using platform::RunLoop;
using namespace platform::ui;

namespace {

// Seconds after which loadOverlay stops a page that is still loading.
constexpr double kLoadTimeout = 20;
// The rich splash stays at most kRichSplashLongest seconds and, once the page has loaded, at least
// kRichSplashShortest seconds from showRich.
constexpr double kRichSplashLongest = 25;
constexpr double kRichSplashShortest = 2;
// Seconds the barcode reader stays on screen after a read before it is dismissed.
constexpr double kScannerLinger = 1.5;
// Inline rich HTML is written under this name in the application's directory and loaded back
// through its web root.
constexpr const char* kRichFileName = "rich_message_index.html";
constexpr const char* kBlankBase = "about:blank";
// The same event reports both a read and a cancel, told apart by its success field.
constexpr const char* kBarcodeEvent = "vantoro.device.barcode.scan";

// Six frames: splash, spinner and message, each for portrait and landscape; showRich copies one
// set into the controller's fields.
struct RichLayout {
    VantoroViewController::Rect splashPort, splashLand, spinnerPort, spinnerLand, messagePort, messageLand;
};

// showRich picks this set when tabletLayout is set, and the phone set otherwise.
constexpr RichLayout kTabletRich{{0, 0, 768, 1004}, {0, 0, 1024, 748},   {360, 478, 48, 48},
                                 {488, 350, 48, 48}, {116, 208, 536, 124}, {245, 128, 533, 122}};
constexpr RichLayout kPhoneRich{{0, 0, 320, 544},  {-44, 0, 544, 300}, {142, 212, 36, 36},
                                {222, 132, 36, 36}, {14, 71, 292, 100}, {49, 22, 384, 80}};

// A picture of the application's "_vantoro" folder, else the bundle's of that name; empty
// when neither exists. The name may not leave the application's folder.
std::string overlayImage(const std::shared_ptr<AppConfig>& config, const std::string& appFile,
                         const std::string& bundleName) {
    // The application's own "_vantoro" folder is tried first; confine yields nothing for a name
    // that would leave that folder, and the bundle picture is used instead.
    if (config && !config->appDirectory.empty()) {
        if (auto own = platform::Files::confine(std::filesystem::path(config->appDirectory) / "_vantoro", appFile);
            own && std::filesystem::is_regular_file(*own)) {
            return own->string();
        }
    }
    const auto bundled = platform::Bundle::main().pathForResource(bundleName, "png");
    return bundled ? bundled->string() : std::string();
}

// Errors are ignored, so a file that is already gone is not reported.
void removeFile(const std::string& file) {
    if (file.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// Empty when there is no config or no directory; showRich then logs that the page cannot be
// written.
std::string richPageFile(const std::shared_ptr<AppConfig>& config) {
    if (!config || config->appDirectory.empty()) return {};
    return (std::filesystem::path(config->appDirectory) / kRichFileName).string();
}

}  // namespace

// --- web view overlays

void VantoroViewController::loadOverlay(VantoroWebView& overlay, const std::string& address, RunLoop::TimerId& timeout) {
    // The earlier timer is cancelled, so only the latest load can be stopped; its id is kept in
    // the caller's field.
    RunLoop::cancel(timeout);
    overlay.loadURL(address);
    // The web view has no load time-out of its own.
    std::weak_ptr<VantoroWebView> weakOverlay = std::static_pointer_cast<VantoroWebView>(overlay.shared_from_this());
    // The weak pointer keeps the timer from holding the overlay alive; after 20 seconds a live
    // overlay stops loading.
    timeout = RunLoop::after(kLoadTimeout, [weakOverlay] {
        if (auto page = weakOverlay.lock()) page->stopLoading();
    });
}

void VantoroViewController::closeOverlayPage(VantoroWebView& overlay, RunLoop::TimerId& timeout) {
    RunLoop::cancel(timeout);
    timeout = 0;
    // The cookie cache is reset only when the overlay has a VantoroCache command.
    if (auto cache = std::dynamic_pointer_cast<VantoroCache>(overlay.getCommandInstance("VantoroCache"))) {
        cache->resetCookieCache();
    }
    overlay.loadHTML("", kBlankBase);
}

// --- remote site

void VantoroViewController::showRemote(const std::string& address, std::shared_ptr<AppConfig> config,
                                       const Rect& portrait, const Rect& landscape, const std::string& imageName) {
    // Non-web addresses are refused and logged, and nothing is shown.
    if (!remoteView) return;
    // Pages from anywhere run with bridge access, so only web addresses are opened.
    if (!platform::isWebAddress(address)) {
        platform::logError("remote site: refused the address %s: only http and https pages open", address.c_str());
        return;
    }
    remoteClose->setImage(overlayImage(config, imageName, "remote_close"));
    // The config is moved only after overlayImage has read it for the close button.
    remoteView->setConfig(std::move(config));
    loadOverlay(*remoteView, address, remoteTimeout);
    // The close button's frames are kept in fields as well as applied now.
    rectRemoteClosePort = portrait;
    rectRemoteCloseLand = landscape;
    placeForOrientation(*remoteClose, rectRemoteClosePort, rectRemoteCloseLand);
    remoteView->setHidden(false);
    remoteClose->setHidden(false);
}

// The close is posted to run later, and it runs only if the overlay still exists and is shown, so
// a second request, or a close that came first, does nothing.
void VantoroViewController::closeShownOverlayLater(std::shared_ptr<VantoroWebView> VantoroViewController::*overlay,
                                                   void (VantoroViewController::*close)()) {
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    RunLoop::post([weakSelf, overlay, close] {
        auto self = std::static_pointer_cast<VantoroViewController>(weakSelf.lock());
        if (self && (*self).*overlay && !((*self).*overlay)->isHidden()) ((*self).*close)();
    });
}

void VantoroViewController::hideRemote() {
    closeShownOverlayLater(&VantoroViewController::remoteView, &VantoroViewController::onRemoteClose);
}

void VantoroViewController::onRemoteClose() {
    if (!remoteView) return;
    closeOverlayPage(*remoteView, remoteTimeout);
    remoteView->setHidden(true);
    remoteClose->setHidden(true);
    // The close event fires only after both views are hidden.
    fireEvent("vantoro.device.remote.close");
}

// --- rich message

void VantoroViewController::showRich(const VTSNotification& note, std::shared_ptr<AppConfig> config,
                                     const Rect& portrait, const Rect& landscape) {
    if (!richView) return;
    std::string address = note.richurl;
    // An empty richurl means the message carries inline HTML; a non-empty one must be a web
    // address.
    if (!address.empty() && !platform::isWebAddress(address)) {
        platform::logError("rich message: refused the address %s: only http and https pages open", address.c_str());
        return;
    }
    richClose->setImage(overlayImage(config, "rich_close.png", "rich_close"));
    richView->setConfig(config);
    if (address.empty()) {
        richFile = richPageFile(config);
        // A failed write is logged, but the address is still loaded.
        if (richFile.empty() || !platform::Files::writeAtomic(richFile, note.richhtml)) {
            platform::logError("rich message: cannot write the page %s", richFile.c_str());
        }
        // The page loads from the application's web root, or from the local root when there is no
        // config.
        address = (config ? webRootOf(config->appName, config->relName) : localRoot()) + "/" + kRichFileName;
    }
    loadOverlay(*richView, address, richTimeout);

    // Splash timers from an earlier message are cancelled; this one enforces the 25-second cap.
    cancelRichSplashTimers();
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    richSplashTimers.push_back(RunLoop::after(kRichSplashLongest, [weakSelf] {
        if (auto self = weakSelf.lock()) static_cast<VantoroViewController&>(*self).hideRichSplash();
    }));
    // richLoaded measures the minimum splash time from here.
    richStart = RunLoop::now();
    bRichShowing = true;
    // The message id is kept for the close event.
    lastRich = platform::formatNumber(note.ident);

    rectRichClosePort = portrait;
    rectRichCloseLand = landscape;
    const RichLayout& layout = tabletLayout ? kTabletRich : kPhoneRich;
    rectRichSplashPort = layout.splashPort;
    rectRichSplashLand = layout.splashLand;
    rectRichSpinnerPort = layout.spinnerPort;
    rectRichSpinnerLand = layout.spinnerLand;
    rectRichMessagePort = layout.messagePort;
    rectRichMessageLand = layout.messageLand;

    richView->setHidden(false);
    placeForOrientation(*richClose, rectRichClosePort, rectRichCloseLand);
    richClose->setHidden(false);
    placeForOrientation(*richMessage, rectRichMessagePort, rectRichMessageLand);
    richMessage->setText(note.message);
    richMessage->setHidden(false);
    placeForOrientation(*richSplash, rectRichSplashPort, rectRichSplashLand);
    // The splash picture is chosen for the orientation at the moment it is shown.
    richSplash->setImage(getRichSplash());
    richSplash->setHidden(false);
    placeForOrientation(*richSpinner, rectRichSpinnerPort, rectRichSpinnerLand);
    richSpinner->setHidden(false);
    richSpinner->startAnimating();
}

void VantoroViewController::richLoaded() {
    // Nothing is done if the splash is already down, whether from the cap or a close.
    if (!richSplash || richSplash->isHidden()) return;
    // For example, a load 0.5 seconds after showRich waits 1.5 more seconds; a load after 3
    // seconds waits 0.
    const double wait = std::max(0.0, kRichSplashShortest - (RunLoop::now() - richStart));
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    richSplashTimers.push_back(RunLoop::after(wait, [weakSelf] {
        if (auto self = weakSelf.lock()) static_cast<VantoroViewController&>(*self).hideRichSplash();
    }));
}

void VantoroViewController::cancelRichSplashTimers() {
    for (const auto timer : richSplashTimers) RunLoop::cancel(timer);
    richSplashTimers.clear();
}

void VantoroViewController::hideRichSplash() {
    if (!richSplash) return;
    richSplash->setHidden(true);
    richMessage->setHidden(true);
    richSpinner->setHidden(true);
    richSpinner->stopAnimating();
}

std::string VantoroViewController::getRichSplash() const {
    // For example, a tablet in portrait gives "rich_splash_ipad_port", and a phone in landscape
    // gives "rich_splash_ls".
    const std::string name = std::string("rich_splash") + (tabletLayout ? "_ipad" : "") + "_" +
                             (isPortrait(interfaceOrientation()) ? "port" : "ls");
    auto web = webView;
    // The folder is looked up from the main web view's config, not the rich view's.
    return overlayImage(web ? web->config() : nullptr, name + ".png", name);
}

void VantoroViewController::hideRich() {
    closeShownOverlayLater(&VantoroViewController::richView, &VantoroViewController::onRichClose);
}

void VantoroViewController::onRichClose() {
    if (!richView) return;
    // removeFile skips an empty name, so a message shown from a URL removes nothing.
    removeFile(richFile);
    richFile.clear();
    closeOverlayPage(*richView, richTimeout);
    cancelRichSplashTimers();
    richView->setHidden(true);
    richClose->setHidden(true);
    hideRichSplash();
    bRichShowing = false;
    // The page is told of the close with success and the message id; lastRich is cleared only
    // after the script is built.
    const std::string script = platform::EventScript("vantoro.notification.push.rich.close")
                                   .field("success", true)
                                   .field("id", lastRich);
    VTLog("%s", script.c_str());
    internalInjectJS(script);
    // A rich message opened from the push message list returns to it.
    if (bPushShowing && pushConfig) showPushViewer(pushConfig, pushNote.lock());
    lastRich.clear();
}

// --- full-screen ad

void VantoroViewController::showAdFull(const std::string& path) {
    if (!adfullView) return;
    // Ads are stored under the Documents folder; nothing else is shown as one.
    if (!platform::Files::isUnder(platform::Paths::documents(), path) || !std::filesystem::is_regular_file(path)) {
        platform::logError("full-screen ad: refused %s: not a file under the Documents folder", path.c_str());
        return;
    }
    loadOverlay(*adfullView, "file://" + std::filesystem::canonical(path).string(), adTimeout);
    adfullView->setHidden(false);
}

void VantoroViewController::hideAdFull() {
    if (adfullView) adfullView->setHidden(true);
}

// --- update blocker

void VantoroViewController::showUpdate() {
    if (!appUpdateBlocker) return;
    appUpdateBlocker->setHidden(false);
    appUpdateSpinner->setHidden(false);
    appUpdateSpinner->startAnimating();
}

void VantoroViewController::hideUpdate() {
    if (!appUpdateBlocker) return;
    appUpdateBlocker->setHidden(true);
    appUpdateSpinner->setHidden(true);
    appUpdateSpinner->stopAnimating();
}

void VantoroViewController::startManifestCaching() {
    if (!appUpdateBlocker) return;
    // The blocker is placed before it is shown, and the caching message shows with it.
    placeManifestBlocker();
    showUpdate();
    appUpdateMessage->setHidden(false);
}

void VantoroViewController::endManifestCaching() {
    if (!appUpdateBlocker) return;
    hideUpdate();
    appUpdateMessage->setHidden(true);
}

// --- barcode reader

void VantoroViewController::scanBarcode() {
    // The delegate's callbacks look the controller up through a weak pointer, so the reader does
    // not keep it alive, and a callback after it is gone does nothing.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto self = [weakSelf] { return std::static_pointer_cast<VantoroViewController>(weakSelf.lock()); };
    BarcodeReaderController::Delegate delegate{
        [self](const platform::device::BarcodeSymbol& symbol) {
            if (auto master = self()) master->imagePickerController(symbol);
        },
        [self] {
            if (auto master = self()) master->imagePickerControllerDidCancel();
        }};
    const auto main = getWebView();
    // The reader takes the main web view's frame, or the application frame when there is none.
    const Rect frame = main ? main->frame() : mainApplicationFrame();
    presentModalViewController(std::make_shared<BarcodeReaderController>(frame, std::move(delegate)), true);
}

void VantoroViewController::hideScanner() {
    // Without a modal controller this does nothing, so a linger timer that fires after the reader
    // is dismissed is harmless.
    if (modalViewController()) dismissModalViewController(true);
}

void VantoroViewController::imagePickerController(const platform::device::BarcodeSymbol& symbol) {
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // The reader stays for kScannerLinger seconds, while the read is reported to the page at once.
    RunLoop::after(kScannerLinger, [weakSelf] {
        if (auto self = weakSelf.lock()) static_cast<VantoroViewController&>(*self).hideScanner();
    });
    const std::string script = platform::EventScript(kBarcodeEvent)
                                   .field("success", true)
                                   .field("codetype", symbol.type)
                                   .field("codedata", symbol.data);
    VTLog("%s", script.c_str());
    internalInjectJS(script);
}

void VantoroViewController::imagePickerControllerDidCancel() {
    // A cancel dismisses at once and reports a failure with empty type and data.
    hideScanner();
    internalInjectJS(platform::EventScript(kBarcodeEvent)
                         .field("success", false)
                         .field("codetype", "")
                         .field("codedata", ""));
}
