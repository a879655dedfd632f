// The device command's script operations on the screen, the application and other programs.
#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/Battery.h"
#include "platform/io/Bundle.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptValues.h"
#include "platform/ui/IdleTimer.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/MessageComposer.h"
#include "platform/ui/Window.h"
#include "services/device/VantoroDevice.h"

#include <nlohmann/json.hpp>

using platform::RunLoop;
using platform::device::Battery;
using platform::device::BatteryState;

namespace {

// Close-button width or height that closeSize uses when the given value reads as 0.
constexpr double kDefaultCloseSize = 48;
// Close-button picture that readRemoteSite uses when the eighth argument is empty.
constexpr const char* kRemoteCloseImage = "remote_close.png";

// Every caller in this file tests the result before using it, so without a master controller the
// operation does nothing.
std::shared_ptr<VantoroViewController> master() { return VantoroViewController::masterViewController(); }

// A coordinate of showRemoteSite, read as a whole number.
double coordinate(const Arguments& arguments, std::size_t index) { return intFromText(arguments.at(index)); }

// A zero size falls back to the default: a width of "0" gives 48, a width of "30" gives 30.
double closeSize(const Arguments& arguments, std::size_t index) {
    const double size = coordinate(arguments, index);
    return size == 0 ? kDefaultCloseSize : size;
}

// Builds the address from the main bundle's StoreReviewURL entry and replaces only the first "%@"
// with the percent-encoded id, so a template "x%@y" with id "123" gives "x123y". Without the entry
// the result is empty, and without the mark the entry is returned unchanged.
std::string storeReviewAddress(const std::string& applicationId) {
    std::string address = platform::Bundle::main().info().value("StoreReviewURL", "");
    if (const auto mark = address.find("%@"); mark != std::string::npos) {
        address.replace(mark, 2, platform::Http::percentEncode(applicationId));
    }
    return address;
}

}  // namespace

// The first argument asks to keep the screen on, and the second limits that to a charging or full
// battery. The state is read once in this call: with keep-on, only-when-plugged and an unplugged
// device, the idle timer stays enabled.
void VantoroDevice::managePower(const Arguments& arguments, const Options&) {
    Battery::setMonitoringEnabled(true);
    const bool stayOn = flagFromText(arguments.at(0));
    const bool onlyWhenPlugged = flagFromText(arguments.at(1));
    const BatteryState battery = Battery::state();
    const bool plugged = battery == BatteryState::Charging || battery == BatteryState::Full;
    platform::ui::IdleTimer::setDisabled(stayOn && (!onlyWhenPlugged || plugged));
}

void VantoroDevice::setAutoRotate(const Arguments& arguments, const Options&) {
    if (const auto controller = master()) controller->setAutoRotate(flagFromText(arguments.at(0)));
}

void VantoroDevice::setRotateOrientation(const Arguments& arguments, const Options&) {
    if (const auto controller = master()) controller->setRotateOrientation(arguments.at(0));
}

// Looks the named module up on this command's web view and initialises it with that view. An empty
// name, a missing view or an unknown module does nothing.
void VantoroDevice::registerLibrary(const Arguments& arguments, const Options&) {
    const std::string& name = arguments.at(0);
    const auto view = webView();
    if (name.empty() || !view) return;
    if (const auto module = view->getModuleInstance(name)) module->initialize(view);
}

void VantoroDevice::launchExternal(const Arguments& arguments, const Options&) {
    if (!arguments.at(0).empty()) openExternally(arguments.at(0));
}

// Five arguments place the close button alike in both orientations; seven or eight give each
// orientation its place, and maybe the button's picture.
std::optional<VantoroDevice::RemoteSite> VantoroDevice::readRemoteSite(const Arguments& arguments) {
    // The eighth argument names the close picture, and empty means remote_close.png. An empty
    // address ends the reading before any coordinate is looked at.
    RemoteSite site{arguments.at(0), {}, {}, arguments.at(7).empty() ? kRemoteCloseImage : arguments.at(7)};
    if (site.address.empty()) return std::nullopt;
    // Five arguments are address, x, y, width and height. For example, ("a", 10, 20, 0, 40) gives
    // {10, 20, 48, 40} for portrait and the same for landscape.
    if (arguments.size() == 5) {
        site.portrait = {coordinate(arguments, 1), coordinate(arguments, 2), closeSize(arguments, 3),
                         closeSize(arguments, 4)};
        site.landscape = site.portrait;
    } else if (arguments.size() >= 7) {
        const double width = closeSize(arguments, 5), height = closeSize(arguments, 6);
        site.portrait = {coordinate(arguments, 1), coordinate(arguments, 2), width, height};
        site.landscape = {coordinate(arguments, 3), coordinate(arguments, 4), width, height};
    } else {
        // Six arguments, or fewer than five, are logged and nothing is shown.
        platform::logError("showRemoteSite: %zu arguments; it takes 5, 7 or 8", arguments.size());
        return std::nullopt;
    }
    return site;
}

void VantoroDevice::showRemoteSite(const Arguments& arguments, const Options&) {
    const auto site = readRemoteSite(arguments);
    const auto controller = master();
    if (!site || !controller) return;
    const auto view = webView();
    // Without a web view the remote site is shown with a null config.
    controller->showRemote(site->address, view ? view->config() : nullptr, site->portrait, site->landscape,
                           site->imageName);
}

void VantoroDevice::closeRemoteSite(const Arguments&, const Options&) {
    if (const auto controller = master()) controller->hideRemote();
}

void VantoroDevice::mainViewExecute(const Arguments& arguments, const Options&) {
    // The script is copied into the closure and runs on a later run-loop turn. The controller and
    // its active web view are looked up then, so the script goes to whichever view is active at
    // that moment, or nowhere.
    RunLoop::post([script = arguments.at(0)] {
        VTLog("%s", script.c_str());
        const auto controller = master();
        if (const auto active = controller ? controller->getActiveWebView() : nullptr) active->injectJS(script);
    });
}

void VantoroDevice::closeTab(const Arguments&, const Options&) {
    if (const auto controller = master()) controller->closeActiveTab();
}

void VantoroDevice::startManifestCaching(const Arguments&, const Options&) {
    if (const auto controller = master()) controller->startManifestCaching();
}

void VantoroDevice::endManifestCaching(const Arguments&, const Options&) {
    if (const auto controller = master()) controller->endManifestCaching();
}

// Empty entries are dropped: an empty host would let every address without one (file:) pass.
void VantoroDevice::blockRemotePages(const Arguments& arguments, const Options&) {
    // Each call replaces both the flag and the list. The list is split on '|', so "a.com|b.com"
    // gives two hosts.
    shouldBlock_ = flagFromText(arguments.at(0));
    whiteList_ = splitList(arguments.at(1), '|');
}

void VantoroDevice::scanBarcode(const Arguments&, const Options&) {
    if (const auto controller = master()) controller->scanBarcode();
}

void VantoroDevice::installUpdate(const Arguments&, const Options&) {
    const auto view = webView();
    auto config = view ? view->config() : nullptr;
    // Only a config that reports updates goes on. The shared pointer keeps it alive until the
    // posted closure hands it to the delegate.
    if (!config || !config->hasUpdates) return;
    RunLoop::post([config] {
        if (VantoroDelegate* delegate = VantoroDelegate::sharedDelegate()) delegate->notifyUserAndInstall(config);
    });
}

void VantoroDevice::hideSplashScreen(const Arguments&, const Options&) {
    // Posted, so the splash screen is hidden on a later run-loop turn, after this call returns.
    RunLoop::post([] {
        if (VantoroDelegate* delegate = VantoroDelegate::sharedDelegate()) delegate->hideSplashScreen();
    });
}

void VantoroDevice::rateApplication(const Arguments& arguments, const Options&) {
    // The address is stored in strStore before the alert is shown; runInstallNativeApp fills the
    // same field.
    strStore = storeReviewAddress(arguments.at(0));
    showStoreAlert("5 Star Rating", "Would you like to rate this application 5 stars?");
}

void VantoroDevice::runInstallNativeApp(const Arguments& arguments, const Options&) {
    const std::string& name = arguments.at(0);
    const std::string& application = arguments.at(1);
    strStore = arguments.at(2);
    // The application is opened only when mayOpenExternally allows it and the launcher can open
    // it. Otherwise the named alert offers the store, and strStore is set in either case.
    if (mayOpenExternally(application) && platform::ui::Launcher::canOpen(application)) {
        platform::ui::Launcher::open(application);
        return;
    }
    showStoreAlert("Missing Application",
                   "You don't have " + name + " installed. Please touch OK to install from the App Store.");
}

void VantoroDevice::sendEmail(const Arguments& arguments, const Options&) {
    platform::ui::MailMessage message;
    // Arguments in order: body, recipients, subject, HTML flag, cc, bcc. Each list is split on
    // commas.
    message.body = arguments.at(0);
    message.toRecipients = splitList(arguments.at(1), ',');
    message.subject = arguments.at(2);
    message.bodyIsHTML = flagFromText(arguments.at(3));
    message.ccRecipients = splitList(arguments.at(4), ',');
    message.bccRecipients = splitList(arguments.at(5), ',');
    platform::ui::MailComposer::compose(message);
}

void VantoroDevice::sendSMS(const Arguments& arguments, const Options&) {
    if (!platform::ui::MessageComposer::canSendText()) {
        platform::ui::AlertView::create("SMS Error", "This device is not able to send SMS messages.", nullptr, "OK")
            ->show();
        return;
    }
    // The second argument, split on commas, and the first are handed to the composer, and its
    // result is ignored.
    platform::ui::MessageComposer::present({splitList(arguments.at(1), ','), arguments.at(0)}, [](bool) {});
}

void VantoroDevice::hideStatusBar(const Arguments&, const Options&) {
    if (platform::ui::Window* window = platform::ui::Window::keyWindow()) window->setStatusBarHidden(true);
    // After the bar is hidden, the master view is resized to the full screen bounds so it covers
    // the space the bar used.
    if (const auto controller = master()) controller->view()->setFrame(platform::ui::mainScreenBounds());
}
