/*
 * Mirrors network reachability into the page. Setting up the web view registers a notice observer,
 * starts the monitor, reads the current status into type_ and schedules one delayed online or
 * offline event. Each later notice that names a known status updates type_, writes it to the page
 * and fires online or offline. The destructor removes the observer and cancels the timer if one
 * was scheduled.
 */
#include "PhoneGap/PGConnection.h"

#include "platform/runtime/Notifications.h"
#include "platform/script/ScriptText.h"

#include <nlohmann/json.hpp>

#include <memory>

using platform::device::NetworkStatus;
using platform::device::Reachability;

namespace {

// The status a change notice names; nothing for a notice of anything else.
std::optional<NetworkStatus> noticedStatus(const nlohmann::json& userInfo) {
    // A missing, non-string or unrecognised status gives nothing, so that notice is ignored.
    const auto status = userInfo.find("status");
    if (status == userInfo.end() || !status->is_string()) return std::nullopt;
    for (const auto candidate :
         {NetworkStatus::NotReachable, NetworkStatus::ReachableViaWiFi, NetworkStatus::ReachableViaWWAN}) {
        if (*status == platform::device::nameOf(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

PGConnection::~PGConnection() {
    platform::Notifications::center().removeObserver(this);
    if (onlineTimer_) platform::RunLoop::cancel(*onlineTimer_);
}

void PGConnection::initWithWebView(const std::shared_ptr<VantoroWebView>& webView) {
    PGPlugin::initWithWebView(webView);
    prepare();
}

void PGConnection::prepare() {
    // The observer is registered under this, which is the key the destructor's removeObserver uses
    // to drop it.
    platform::Notifications::center().observe(platform::device::kReachabilityChangedNotification, this,
                                              [this](const nlohmann::json& userInfo) { updateConnectionType(userInfo); });
    Reachability::startNotifier();
    type_ = w3cConnectionTypeFor(Reachability::currentStatus());
    // The plugin may be gone by then; the timer only holds it weakly.
    onlineTimer_ = platform::RunLoop::after(kFirstOnlineStatusDelay, [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) static_cast<const PGConnection&>(*self).updateOnlineStatus();
    });
}

std::string PGConnection::w3cConnectionTypeFor(NetworkStatus status) {
    // Every cellular status is reported as "2g", whatever its real generation;
    // isCellularConnection still accepts "3g" and "4g".
    switch (status) {
        case NetworkStatus::NotReachable:
            return "none";
        case NetworkStatus::ReachableViaWWAN:
            return "2g";
        case NetworkStatus::ReachableViaWiFi:
            return "wifi";
    }
    return "unknown";
}

bool PGConnection::isCellularConnection(std::string_view type) { return type == "2g" || type == "3g" || type == "4g"; }

void PGConnection::updateConnectionType(const nlohmann::json& userInfo) {
    if (const auto status = noticedStatus(userInfo)) updateReachability(*status);
}

void PGConnection::updateReachability(NetworkStatus status) {
    type_ = w3cConnectionTypeFor(status);
    writeJavascript("navigator.network.connection.type = '" + platform::escapeScriptString(type_) + "';");
    updateOnlineStatus();
}

void PGConnection::updateOnlineStatus() const {
    // Online is read from the monitor again rather than from the notice, so the event reflects the
    // status at the moment it is written.
    const bool online = Reachability::currentStatus() != NetworkStatus::NotReachable;
    writeJavascript(online ? "PhoneGap.fireEvent('online');" : "PhoneGap.fireEvent('offline');");
}
