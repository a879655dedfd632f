/*
 * Runs the container's master controller: one root view holding either the companion shell or a
 * single main web view, the player screen from the registered factory, three overlay web views,
 * and the hidden manifest and rich-message widgets. Script reaches the pages through
 * internalInjectJS, which moves to the main thread first. Rotation is detected in
 * viewDidLayoutSubviews and re-places the overlays, canvas and shell, then tells the pages the new
 * angle. The process-wide controller and the player factory live in statics, and the main web
 * view, track text and run URL each have a mutex.
 */
#include "core/views/VantoroViewController.h"

#include "core/bridge/ContainerHost.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/CompanionShell.h"
#include "platform/device/CameraSource.h"
#include "core/views/PlayerScreenControls.h"
#include "core/views/StartupOrientation.h"
#include "platform/io/Bundle.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Notifications.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/Fade.h"
#include "platform/ui/Window.h"

#include <cstdio>

using platform::RunLoop;
using namespace platform::ui;

namespace {

constexpr unsigned kFlexibleSize = FlexibleWidth | FlexibleHeight;
// How the camera's picture is stretched vertically to fill the screen.
constexpr double kCameraStretch = 1.24824;
// How long the player screen takes to fade in.
constexpr double kPlayerFadeSeconds = 0.3;
constexpr const char* kManifestMessage = "HTML5 Manifest Caching\nPlease wait while your webapp is (re)cached.";

// The controller of the process. The window and the application delegate own it; the record
// here must not keep it past their end.
std::mutex masterMutex;
std::weak_ptr<VantoroViewController> master;

// Starting up, and not opened for the developer login screen: the bundle decides.
bool bundleDecidesOrientation() {
    const ContainerHost* host = ContainerHost::shared();
    // Without a host, the controller's own orientation rules apply.
    return host && host->isStartingUp();
}

bool isCompanionWithoutHome(bool homeShown) {
    const ContainerHost* host = ContainerHost::shared();
    return host && host->isCompanionMode() && !homeShown;
}

bool isLandscape(int orientation) {
    return orientation == InterfaceOrientationLandscapeRight || orientation == InterfaceOrientationLandscapeLeft;
}

std::string spinnerFrameName(int index) {
    char name[32];
    // The index is zero-padded to two digits: index 3 gives "updating_spinner_03".
    std::snprintf(name, sizeof name, "updating_spinner_%02d", index);
    return name;
}

// The page's angle of the interface orientation, in degrees.
std::string orientationScript(int orientation) {
    double degrees = 0;
    // Any orientation not listed, plain portrait included, gives 0. LandscapeRight gives -90,
    // written with six decimals.
    if (orientation == InterfaceOrientationLandscapeLeft) degrees = 90;
    if (orientation == InterfaceOrientationLandscapeRight) degrees = -90;
    if (orientation == InterfaceOrientationPortraitUpsideDown) degrees = 180;
    return "Vantoro.device.setOrientation(" + platform::formatFixed(degrees, 6) + ");";
}

VantoroViewController::PlayerScreenFactory& playerScreenFactory() {
    // This is a function-local static, so setPlayerScreenFactory works before any controller
    // exists. An empty factory means no player screen.
    static VantoroViewController::PlayerScreenFactory factory;
    return factory;
}

}  // namespace

void VantoroViewController::setPlayerScreenFactory(PlayerScreenFactory factory) {
    playerScreenFactory() = std::move(factory);
}

// --- creation

std::shared_ptr<VantoroViewController> VantoroViewController::create() {
    // Each create overwrites the process record, so masterViewController returns the newest
    // controller while it lives.
    auto controller = std::make_shared<VantoroViewController>();
    std::lock_guard lock(masterMutex);
    master = controller;
    return controller;
}

std::shared_ptr<VantoroViewController> VantoroViewController::masterViewController() {
    std::lock_guard lock(masterMutex);
    return master.lock();
}

VantoroViewController::VantoroViewController() {
    // Frames 1 to 8 are looked up. Any missing frame is logged and skipped, so the spinner may
    // animate fewer frames.
    for (int index = 1; index <= 8; ++index) {
        const std::string name = spinnerFrameName(index);
        if (auto path = platform::Bundle::main().pathForResource(name, "png")) {
            arUpdSpinner.push_back(path->string());
        } else {
            VTLog("VantoroViewController: no bundle image %s.png", name.c_str());
        }
    }
    // The observer captures this as a raw pointer, and the destructor removes it. Only a page load
    // while the rich overlay shows leads to richLoaded.
    platform::Notifications::center().observe(VantoroWebView::kPageDidLoadNotification, this, [this](const auto&) {
        if (bRichShowing) richLoaded();
    });
}

VantoroViewController::~VantoroViewController() {
    platform::Notifications::center().removeObserver(this);
    // A listener id of 0 means no camera listener is registered.
    if (cameraListener != 0) platform::device::CameraSource::shared().removeListener(cameraListener);
}

// --- life cycle

template <typename T>
std::shared_ptr<T> VantoroViewController::addHidden(std::shared_ptr<T> view) {
    // The view is hidden before it is inserted, so it is never drawn until something shows it.
    view->setHidden(true);
    this->view()->addSubview(view);
    return view;
}

std::shared_ptr<VantoroWebView> VantoroViewController::addOverlayWebView(bool hidden, bool flexible) {
    const Rect frame = mainApplicationFrame();
    // The overlay takes the application frame's size at origin zero. Flexible overlays then follow
    // the root's resizing, while the ad overlay keeps this size.
    auto overlay = VantoroWebView::create(Rect{0, 0, frame.width, frame.height});
    if (flexible) overlay->setAutoresizingMask(kFlexibleSize);
    overlay->setBackgroundColor(kClear);
    overlay->setHidden(hidden);
    view()->addSubview(overlay);
    return overlay;
}

void VantoroViewController::loadView() {
    // This is recorded so the first viewDidLayoutSubviews does not report a rotation.
    lastOrientation = interfaceOrientation();
    const Rect frame = mainApplicationFrame();
    const double width = frame.width;
    const double height = frame.height;

    auto root = View::create(frame);
    root->setAutoresizingMask(kFlexibleSize);
    root->setBackgroundColor(kClear);
    setView(root);

    if (companionHost()) {
        buildShell();
    } else {
        auto main = VantoroWebView::create(Rect{0, 0, width, height});
        main->setBackgroundColor(kClear);
        main->setAutoresizingMask(kFlexibleSize);
        root->addSubview(main);
        // A request saved by viewDidUnload is loaded again in the rebuilt web view.
        if (!unloaded_.webViewRequest.empty()) main->loadURL(unloaded_.webViewRequest);
        // The web view is assigned under the same lock that getWebView reads under.
        std::lock_guard lock(webViewMutex_);
        webView = std::move(main);
    }

    // The screen lives as long as the application: a rebuilt tree takes the same one back.
    if (!playerView && playerScreenFactory()) playerView = playerScreenFactory()();
    if (playerView) {
        const auto screen = playerView->screenView();
        screen->setHidden(unloaded_.playerViewWasHidden);
        root->addSubview(screen);
    }

    // Each overlay takes the visibility saved at unload. Added after the player screen, the
    // overlays lie above it, and the blocker and rich widgets added next lie above them.
    adfullView = addOverlayWebView(unloaded_.adfullViewWasHidden, false);
    richView = addOverlayWebView(unloaded_.richViewWasHidden, true);
    remoteView = addOverlayWebView(unloaded_.remoteViewWasHidden, true);

    appUpdateBlocker = addHidden(View::create({0, 0, width, height}));
    appUpdateBlocker->setAutoresizingMask(kFlexibleSize);
    appUpdateBlocker->setBackgroundColor({0, 0, 0, 1});
    appUpdateBlocker->setAlpha(0.66);
    // The black blocker at 0.66 alpha holds input, so the page under it cannot be touched while
    // the message shows.
    appUpdateBlocker->setHoldsInput(true);

    auto messageLabel = [](const std::string& text, const Rect& labelFrame) {
        auto label = Label::create(labelFrame);
        label->setText(text);
        label->setTextColor(kWhite);
        label->setFont(14, true);
        label->setBackgroundColor(kClear);
        label->setAlignment(TextAlignment::Center);
        label->setNumberOfLines(5);
        return label;
    };
    appUpdateMessage = addHidden(messageLabel(kManifestMessage, {0, 50, width, 100}));

    appUpdateSpinner = addHidden(ImageView::create({(width - 86) / 2, 156, 86, 84}));
    appUpdateSpinner->setAnimationImages(arUpdSpinner);
    appUpdateSpinner->setAnimationDuration(0.72);
    // With all eight frames found, each frame shows for 0.09 seconds.
    appUpdateSpinner->setAnimationRepeatCount(0);

    remoteClose = addHidden(Button::create({0, 0, 48, 48}));
    richSplash = addHidden(ImageView::create({0, 0, 320, 460}));
    richSplash->setContentMode(ContentMode::TopLeft);
    richSpinner = addHidden(ActivityIndicator::create(ActivityIndicatorStyle::WhiteLarge, {0, 0, 36, 36}));
    richMessage = addHidden(messageLabel("", {0, 0, 5, 5}));
    richClose = addHidden(Button::create({0, 0, 48, 48}));
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // Turns a member function into a button action. The weak capture makes a tap after the
    // controller is gone do nothing.
    const auto closeWith = [weakSelf](void (VantoroViewController::*close)()) {
        return [weakSelf, close] {
            if (auto self = std::static_pointer_cast<VantoroViewController>(weakSelf.lock())) ((*self).*close)();
        };
    };
    remoteClose->addAction(ControlEvent::TouchUpInside, closeWith(&VantoroViewController::onRemoteClose));
    richClose->addAction(ControlEvent::TouchUpInside, closeWith(&VantoroViewController::onRichClose));

    // The push web view is made 1 by 1 and is not added to the tree here.
    pushView = VantoroWebView::create(Rect{0, 0, 1, 1});
    pushView->setBIsOrvinePush(true);
}

void VantoroViewController::viewDidLoad() { VTLog("viewDidLoad"); }

void VantoroViewController::viewDidAppear(bool) { VTLog("viewDidAppear"); }

// The platform's memory-pressure path: the next loadView rebuilds the tree as it was. The
// delegate reaches the main web view through getWebView, so it loses it here too and finds the
// rebuilt one.
void VantoroViewController::viewDidUnload() {
    // A missing view counts as hidden, so it comes back hidden.
    unloaded_.playerViewWasHidden = !playerView || playerView->screenView()->isHidden();
    unloaded_.remoteViewWasHidden = !remoteView || remoteView->isHidden();
    unloaded_.richViewWasHidden = !richView || richView->isHidden();
    unloaded_.adfullViewWasHidden = !adfullView || adfullView->isHidden();
    if (webView) unloaded_.webViewRequest = webView->currentURL();
    orvineIsRestarting = true;
    // A page's command may be waiting on the run loop in any of these web views: each goes once
    // that command has returned. The overlays stay until the next loadView replaces them.
    for (const auto& overlay : {adfullView, richView, remoteView, pushView, appWebView}) {
        platform::RunLoop::releaseAfterWaitingCalls(overlay);
    }
    platform::RunLoop::releaseAfterWaitingCalls(std::shared_ptr<CompanionShell>(std::move(shell)));
    std::shared_ptr<VantoroWebView> released;
    {
        std::lock_guard lock(webViewMutex_);
        // The web view is swapped out under the lock, so a getWebView call on another thread sees
        // null rather than a web view that is being released.
        released.swap(webView);
    }
    platform::RunLoop::releaseAfterWaitingCalls(std::move(released));
}

std::shared_ptr<VantoroWebView> VantoroViewController::getWebView() const {
    std::lock_guard lock(webViewMutex_);
    return webView;
}

// Memory warnings are ignored: the tree stays.
void VantoroViewController::didReceiveMemoryWarning() {}

std::shared_ptr<VantoroWebView> VantoroViewController::getActiveWebView() const {
    // The application web view wins only while it is visible. Otherwise the main web view is
    // returned, which may be null.
    if (appWebView && !appWebView->isHidden()) return appWebView;
    return webView;
}

// --- script into the pages

void VantoroViewController::internalInjectJS(const std::string& script) {
    // Off the main thread the call posts itself again with a weak reference, so it runs later on
    // the main thread, or never if the controller is gone.
    if (!RunLoop::isMainThread()) {
        std::weak_ptr<ViewController> weakSelf = weak_from_this();
        RunLoop::post([weakSelf, script] {
            if (auto self = weakSelf.lock()) static_cast<VantoroViewController&>(*self).internalInjectJS(script);
        });
        return;
    }
    // Hidden overlays are skipped, but the main web view gets the script even when hidden. The ad
    // and push web views never get it here.
    for (const auto& overlay : {richView, remoteView, appWebView}) {
        if (overlay && !overlay->isHidden()) overlay->evaluateScript(script);
    }
    if (webView) webView->evaluateScript(script);
}

void VantoroViewController::fireEvent(const std::string& eventName) {
    internalInjectJS(platform::EventScript::fieldless(eventName));
}

void VantoroViewController::pushWebView() {
    if (webView) webView->setHidden(false);
}

void VantoroViewController::popWebView() {
    if (webView) webView->setHidden(true);
}

void VantoroViewController::pushPlayerView() {
    if (!playerView) return;
    std::weak_ptr<PlayerScreenControls> screen = playerView;
    // Reset and repaint run on a later run-loop pass, after the fade has started. The weak
    // reference skips them if the screen is gone by then.
    platform::RunLoop::post([screen] {
        if (const auto shown = screen.lock()) {
            shown->resetView();
            shown->repaint();
        }
    });
    fadeIn(playerView->screenView(), kPlayerFadeSeconds);
    injectLater(platform::EventScript("vantoro.player.show").str());
}

void VantoroViewController::popPlayerView() {
    if (!playerView) return;
    const auto screen = playerView->screenView();
    // A screen that is already hidden or fading out gets no second fade and no second hide event.
    if (screen->isHidden() || platform::ui::isFadingOut(*screen)) return;
    fadeOut(screen, kPlayerFadeSeconds);
    injectLater(platform::EventScript("vantoro.player.hide").str());
}

// Queued behind what the main thread has to do first, as the player's events are.
void VantoroViewController::injectLater(const std::string& script) {
    VTLog("%s", script.c_str());
    std::weak_ptr<ViewController> self = weak_from_this();
    platform::RunLoop::post([self, script] {
        if (auto controller = std::static_pointer_cast<VantoroViewController>(self.lock()))
            controller->internalInjectJS(script);
    });
}

void VantoroViewController::redirect(const std::string& address) {
    VTLog("redirect: %s", address.c_str());
    if (webView) webView->loadURL(address);
    // The shell's address field mirrors the address whenever a shell exists.
    if (shell) shell->topUrlField->setText(address);
}

// --- playing track

void VantoroViewController::updateTrackInfo(const PlayingTrack* track) {
    // Null tracks and tracks without a guid are ignored. The same guid twice in a row publishes
    // once, because the check and the record happen together under the lock.
    if (!track || track->guidIndex.empty()) return;
    {
        std::lock_guard lock(trackMutex_);
        if (track->guidIndex == lastTrackGuid_) return;
        lastTrackGuid_ = track->guidIndex;
    }
    publishTrack(*track);
}

// Stream metadata has no guid check, so every update is published.
void VantoroViewController::updateShoutcastInfo(const PlayingTrack& metadata) { publishTrack(metadata); }

// The fields come from stream metadata: each is escaped, so no title can end the string.
void VantoroViewController::publishTrack(const PlayingTrack& track) {
    using platform::escapeScriptString;
    const std::string script = "Vantoro.playingtrack = {artist:\"" + escapeScriptString(track.artist) +
                               "\", title:\"" + escapeScriptString(track.title) + "\", album:\"" +
                               escapeScriptString(track.album) + "\", imageurl:\"" +
                               escapeScriptString(track.imageurl) + "\"};" +
                               platform::EventScript("vantoro.player.track.change").str();
    {
        std::lock_guard lock(trackMutex_);
        // The script is kept under the lock for getTrackInfo, which reads under the same lock.
        lastTrackInfo_ = script;
    }
    internalInjectJS(script);
}

std::string VantoroViewController::getTrackInfo() const {
    std::lock_guard lock(trackMutex_);
    return lastTrackInfo_;
}

// --- canvas and camera

// The canvas host lies below every other view (it puts itself there); a reset drops the old
// one and leaves a new, hidden one, which the canvas command shows once a game is loaded.
void VantoroViewController::resetVividCanvas() {
    if (vividCanvas) vividCanvas->removeFromSuperview();
    // A canvas script's call may be waiting on the run loop: it returns into this canvas, which
    // goes once that call has returned.
    platform::RunLoop::releaseAfterWaitingCalls(std::move(vividCanvas));
    const int orientation = interfaceOrientation();
    // Landscape here means not portrait, so upside-down portrait counts as portrait.
    const bool landscape = !isPortrait(orientation);
    if (panel.appView) {
        // In the companion browser the canvas belongs to the application panel, under its bar.
        vividCanvas = CanvasHostView::make(panel.appView, appWebView->frame(), landscape);
    } else {
        Rect frame = mainApplicationFrame();
        // The application frame is swapped in landscape: 320 by 460 becomes 460 by 320.
        if (landscape) frame = {0, 0, frame.height, frame.width};
        vividCanvas = CanvasHostView::make(view(), {0, 0, frame.width, frame.height}, landscape);
    }
    // make may give null, and the method then leaves no canvas.
    if (!vividCanvas) return;
    vividCanvas->deviceDidRotate(orientation);
    vividCanvas->setHidden(true);
}

// The page, which keeps a transparent background, is drawn over the camera picture; the web
// view takes the status bar's strip too.
void VantoroViewController::showCamera() {
    if (bAReality) return;
    bAReality = true;
    if (webView) {
        Rect frame = webView->frame();
        // hideCamera gives the 20-point strip back by the reverse adjustment. The bAReality flag
        // keeps the two balanced, so repeated calls never move the frame twice.
        frame.y -= 20;
        frame.height += 20;
        webView->setFrame(frame);
    }
    showCameraPicture();
}

void VantoroViewController::hideCamera() {
    if (!bAReality) return;
    bAReality = false;
    if (webView) {
        Rect frame = webView->frame();
        frame.y += 20;
        frame.height -= 20;
        webView->setFrame(frame);
    }
    hideCameraPicture();
}

// The live picture fills the screen, status bar included, below every other view; the camera
// stretches it as the phone's full-screen camera view did.
void VantoroViewController::showCameraPicture() {
    const auto root = view();
    const Rect frame = root->frame();
    // Starting at minus the root's y reaches the screen top: a root at y 20 with height 460 gives
    // a picture at y -20 with height 480.
    cameraView = FrameView::create(Rect{0, -frame.y, frame.width, frame.height + frame.y});
    cameraView->setScale(1.0, kCameraStretch);
    root->insertSubview(cameraView, 0);
    // The listener holds the picture weakly, so a frame arriving after the picture is gone draws
    // nothing.
    cameraListener = platform::device::CameraSource::shared().addListener(
        [picture = std::weak_ptr<FrameView>(cameraView)](const RgbImage& frame) {
            if (const auto shown = picture.lock()) shown->setImage(frame);
        });
}

void VantoroViewController::hideCameraPicture() {
    platform::device::CameraSource::shared().removeListener(cameraListener);
    // The id is reset to 0 so the destructor does not remove the listener a second time.
    cameraListener = 0;
    if (cameraView) cameraView->removeFromSuperview();
    cameraView.reset();
}

// --- orientation

int VantoroViewController::supportedInterfaceOrientations() {
    VTLog("supportedInterfaceOrientations - %d", supportedOrientations);
    // Startup comes first, then the companion browser without its home, and both override what the
    // page set. The companion case returns the same mask that "any" sets.
    if (bundleDecidesOrientation()) return StartupOrientation::supportedMask();
    if (isCompanionWithoutHome(bHomeShown)) return 30;
    return supportedOrientations;
}

bool VantoroViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    VTLog("shouldAutorotateToInterfaceOrientation - %d", interfaceOrientation());
    if (bundleDecidesOrientation()) return StartupOrientation::allows(orientation);
    if (isCompanionWithoutHome(bHomeShown)) return true;
    // A fixed orientation outranks autoRotate. Any other value, "any" included, falls back to
    // autoRotate.
    if (fixedOrientation == "portrait") return isPortrait(orientation);
    if (fixedOrientation == "landscape") return isLandscape(orientation);
    if (autoRotate) VTLog("shouldAutorotateToInterfaceOrientation - autoRotate");
    return autoRotate;
}

void VantoroViewController::setAutoRotate(bool rotate) {
    autoRotate = rotate;
    checkForWrongOrientation();
}

void VantoroViewController::setRotateOrientation(const std::string& orientation) {
    fixedOrientation = orientation;
    // An unknown name leaves the mask as it was but still becomes fixedOrientation, which then
    // matches neither rule in shouldAutorotateToInterfaceOrientation.
    if (orientation == "any") supportedOrientations = 30;
    if (orientation == "landscape") supportedOrientations = 24;
    if (orientation == "portrait") supportedOrientations = 2;
    checkForWrongOrientation();
}

// Setting the window's root controller again makes the platform ask the orientation
// questions anew. The view stays where it is: a web view taken off the screen and put back
// is no longer drawn.
void VantoroViewController::checkForWrongOrientation() {
    VTLog("checkForWrongOrientation - %d", interfaceOrientation());
    Window* window = Window::keyWindow();
    const auto self = std::static_pointer_cast<VantoroViewController>(shared_from_this());
    // The root is set again only when this controller is the key window's root. The manifest
    // widgets are re-placed only while the message shows.
    if (window && window->rootViewController() == self) window->setRootViewController(self);
    if (appUpdateMessage && !appUpdateMessage->isHidden()) placeManifestBlocker();
}

void VantoroViewController::placeManifestBlocker() {
    const Rect frame = mainApplicationFrame();
    // When the orientation is not portrait, the width comes from the frame's height: 320 by 460 in
    // landscape gives 460 and puts the spinner at x 187.
    const double width = isPortrait(interfaceOrientation()) ? frame.width : frame.height;
    if (appUpdateMessage) appUpdateMessage->setFrame({0, 50, width, 100});
    if (appUpdateSpinner) appUpdateSpinner->setFrame({(width - 86) / 2, 156, 86, 84});
}

void VantoroViewController::viewDidLayoutSubviews() {
    const int current = interfaceOrientation();
    // didRotateFromInterfaceOrientation gets the previous orientation before the record is
    // updated, so it runs once per change.
    if (current != lastOrientation) {
        didRotateFromInterfaceOrientation(lastOrientation);
        lastOrientation = current;
    }
    VTLog("viewDidLayoutSubviews - >> %d", current);
}

void VantoroViewController::placeForOrientation(View& view, const Rect& portrait, const Rect& landscape) const {
    view.setFrame(isPortrait(interfaceOrientation()) ? portrait : landscape);
}

void VantoroViewController::didRotateFromInterfaceOrientation(int fromOrientation) {
    VTLog("didRotateFromInterfaceOrientation - >> %d", fromOrientation);
    const int orientation = interfaceOrientation();
    if (playerView) playerView->setOrientation();
    // Only a visible overlay's widgets are moved, and a hidden overlay's widgets keep their
    // frames.
    if (remoteView && !remoteView->isHidden()) {
        placeForOrientation(*remoteClose, rectRemoteClosePort, rectRemoteCloseLand);
    }
    if (richView && !richView->isHidden()) {
        placeForOrientation(*richClose, rectRichClosePort, rectRichCloseLand);
        placeForOrientation(*richMessage, rectRichMessagePort, rectRichMessageLand);
        placeForOrientation(*richSplash, rectRichSplashPort, rectRichSplashLand);
        // The splash image is fetched again for the new layout.
        richSplash->setImage(getRichSplash());
        placeForOrientation(*richSpinner, rectRichSpinnerPort, rectRichSpinnerLand);
    }
    Rect frame = mainApplicationFrame();
    if (!isPortrait(orientation)) frame = {0, 0, frame.height, frame.width};
    // With an application panel, layoutAppPanel runs instead of the canvas being resized here. In
    // both cases the canvas is told the new orientation.
    if (panel.appView) {
        layoutAppPanel();
    } else if (vividCanvas) {
        vividCanvas->setFrame({0, 0, frame.width, frame.height});
    }
    if (vividCanvas) vividCanvas->deviceDidRotate(orientation);
    // The shell's page area is laid out again only while its home is not shown.
    if (shell && !bHomeShown) layoutPageArea();
    // The pages learn the new angle last, after every view has been placed.
    internalInjectJS(orientationScript(orientation));
}

// --- properties

std::string VantoroViewController::runUrl() const {
    // runUrl is read and written under its own mutex.
    std::lock_guard lock(runUrlMutex_);
    return runUrl_;
}

void VantoroViewController::setRunUrl(const std::string& url) {
    std::lock_guard lock(runUrlMutex_);
    runUrl_ = url;
}
