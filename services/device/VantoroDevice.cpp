/*
 * Builds the device properties every page receives, tests the network connection and reports it,
 * opens addresses in other programs and shows the store alert. updateConnection sets fireEvent,
 * starts a reachability test on its own thread and arms a time-out. Whichever of connectionTested
 * and timeoutConnectionUpdate runs first while fireEvent is set sends the event and clears the
 * flag, so each request gets one answer. fireGetConnection on its own only refreshes the stored
 * value. The destructor cancels the timer and detaches the alert, so neither calls into the
 * destroyed command.
 */
#include "services/device/VantoroDevice.h"

#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/PlayerScreenControls.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/DeviceFacts.h"
#include "platform/device/Reachability.h"
#include "platform/io/Bundle.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Threads.h"
#include "platform/script/AsciiText.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/Window.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using platform::RunLoop;
using platform::ui::Window;

namespace {

constexpr const char* kConnectionEvent = "vantoro.device.connection.update";
// These schemes open without being listed in the bundle.
constexpr const char* kAlwaysOpenable[] = {"http", "https", "mailto", "tel", "sms"};

std::string infoText(const char* key) {
    const auto& info = platform::Bundle::main().info();
    const auto found = info.find(key);
    // A missing key or a value that is not a string gives an empty text.
    return found != info.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The status bar's orientation as the page knows it, in degrees.
std::string orientationDegrees(int orientation) {
    // Portrait and any unknown value give "0".
    switch (orientation) {
        case platform::ui::InterfaceOrientationPortraitUpsideDown:
            return "180";
        case platform::ui::InterfaceOrientationLandscapeRight:
            return "-90";
        case platform::ui::InterfaceOrientationLandscapeLeft:
            return "90";
        default:
            return "0";
    }
}

std::string fixed(double value) { return platform::formatFixed(value, 6); }

}  // namespace

VantoroDevice::~VantoroDevice() {
    RunLoop::cancel(connectionTimer_);
    if (alert_) alert_->setDelegate(nullptr);
}

// Device properties

nlohmann::json VantoroDevice::deviceProperties() const {
    namespace facts = platform::device::DeviceFacts;
    const Window* window = Window::keyWindow();
    const auto bounds = platform::ui::mainScreenBounds();
    // With no key window the status bar counts as shown, so the heights subtract it.
    const bool statusBarShown = window == nullptr || !window->isStatusBarHidden();
    const double statusBar = statusBarShown ? Window::kStatusBarHeight : 0;
    const int orientation = window != nullptr ? window->interfaceOrientation() : platform::ui::InterfaceOrientationPortrait;

    const auto view = webView();
    const auto config = view ? view->config() : nullptr;
    // Without a config every feature flag takes AppConfig's default.
    const AppConfig flags = config ? *config : AppConfig{};
    const auto master = VantoroViewController::masterViewController();
    const auto player = master ? master->getPlayerView() : nullptr;
    const VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();

    return {
        {"platform", "iOS"},
        {"version", facts::systemVersion()},
        {"uuid", deviceIdentifier()},
        {"model", facts::model()},
        {"initialOrientation", orientationDegrees(orientation)},
        {"connection", connection},
        {"vantoroversion", infoText("VantoroVersion")},
        {"phonegapversion", infoText("PhoneGapVersion")},
        {"hasCaching", flags.hasCaching},
        {"hasAnalytics", flags.hasAnalytics},
        {"hasStreaming", flags.hasStreaming},
        {"hasAdvertising", flags.hasAdvertising},
        {"hasPush", flags.hasPush},
        {"hasPayments", flags.hasPayments},
        {"hasUpdates", flags.hasUpdates},
        {"lastPlaying", player ? player->lastPlaying() : std::string()},
        {"density", fixed(facts::screenScale().value_or(1))},
        {"landwidth", fixed(bounds.height)},
        {"landheight", fixed(bounds.width - statusBar)},
        {"portwidth", fixed(bounds.width)},
        {"portheight", fixed(bounds.height - statusBar)},
        {"queryString", delegate ? delegate->urlQuery : std::string()},
    };
}

// Connection

void VantoroDevice::fireGetConnection() {
    // Reads "unknown" from getConnection until the test answers.
    connection = "unknown";
    // Without a host of the product's own the general route is tested, as PhoneGap pages see it.
    const std::string host = infoText("ReachabilityHost");
    // The thread holds the command weakly: a page that goes meanwhile takes it along.
    std::weak_ptr<VantoroDevice> weakSelf = weak_from_this();
    platform::Threads::detach(
        [weakSelf, host] {
            // The blocking reachability query runs here, off the main thread.
            const auto status = platform::device::statusOf(platform::device::Reachability::flagsForHost(host));
            const std::string value = platform::device::nameOf(status);
            // The answer goes back to the main thread, the only place connection and fireEvent are
            // touched.
            RunLoop::post([weakSelf, value] {
                if (const auto self = weakSelf.lock()) self->connectionTested(value);
            });
        },
        "connection test");
}

void VantoroDevice::connectionTested(const std::string& value) {
    connection = value;
    // Only updateConnection sets fireEvent, so a test started by fireGetConnection alone updates
    // the value silently.
    if (fireEvent) fireConnectionUpdate();
    fireEvent = false;
}

void VantoroDevice::updateConnection(const Arguments&, const Options&) {
    fireEvent = true;
    fireGetConnection();
    // A newer request replaces the pending time-out, which would otherwise answer it early.
    RunLoop::cancel(connectionTimer_);
    std::weak_ptr<VantoroDevice> weakSelf = weak_from_this();
    connectionTimer_ = RunLoop::after(kConnectionUpdateTimeout, [weakSelf] {
        if (const auto self = weakSelf.lock()) self->timeoutConnectionUpdate();
    });
}

void VantoroDevice::timeoutConnectionUpdate() {
    // The timer has fired, so its id is cleared and nothing cancels a spent id later.
    connectionTimer_ = 0;
    // The test already answered, so the page has heard and nothing more is sent.
    if (!fireEvent) return;
    fireEvent = false;
    connection = "none";
    fireConnectionUpdate();
}

void VantoroDevice::fireConnectionUpdate() {
    // The value is set before the event fires in the same script, so listeners read the new value.
    injectLogged("Vantoro.device.connection = \"" + platform::escapeScriptString(connection) + "\";" +
                 platform::EventScript(kConnectionEvent).str());
}

void VantoroDevice::injectLogged(const std::string& script) {
    VTLog("%s", script.c_str());
    if (const auto view = webView()) view->injectJS(script);
}

// Opening addresses

std::vector<std::string> VantoroDevice::splitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Using <= reads the part after the last separator. "a, ,b," gives {"a","b"}, and an empty
    // text gives nothing.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        const std::string_view part = platform::trimmed(std::string_view(text).substr(start, end - start));
        if (!part.empty()) parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

bool VantoroDevice::mayOpenExternally(const std::string& address) {
    const auto url = platform::Url::parse(address);
    // An address that does not parse is never opened.
    if (!url) return false;
    if (std::find(std::begin(kAlwaysOpenable), std::end(kAlwaysOpenable), url->scheme) != std::end(kAlwaysOpenable)) {
        return true;
    }
    // Any other scheme opens only when the bundle declares it.
    return platform::Bundle::main().opensScheme(url->scheme);
}

void VantoroDevice::openExternally(const std::string& address) {
    if (!mayOpenExternally(address)) {
        platform::logError("VantoroDevice: refused to open %s: its scheme is not one the container opens",
                           address.c_str());
        return;
    }
    platform::ui::Launcher::open(address);
}

void VantoroDevice::clickedButtonAtIndex(platform::ui::AlertView&, int index) {
    // Button 0 is Cancel. strStore must be set before the alert is shown.
    if (index == 1) openExternally(strStore);
}

void VantoroDevice::showStoreAlert(const std::string& title, const std::string& message) {
    // The replaced alert is detached, so only the current alert answers to this command.
    if (alert_) alert_->setDelegate(nullptr);
    alert_ = platform::ui::AlertView::create(title, message, this, "Cancel", {"OK"});
    alert_->show();
}
