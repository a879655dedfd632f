/*
 * Answers reachability questions from one of three sources, chosen in this order on every call: a
 * function scripted by tests, the "device.network" setting, or the GIO network monitor.
 * flagsForHost and currentStatus both keep that order, and statusOf maps the resulting flags to a
 * NetworkStatus. After startNotifier, file-level state on the main thread holds the last announced
 * status. Monitor signals, settings edits and replaced answers each re-read currentStatus, and
 * kReachabilityChangedNotification is posted only when the status differs.
 */
#include "platform/device/Reachability.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/Notifications.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::device {
namespace {

constexpr const char* kNetworkSetting = "device.network";
// Fields are {reachable, connectionRequired, cellular}: Wi-Fi is reachable alone, cell adds the
// cellular flag, and none is all false. statusOf compares against these exactly.
constexpr ReachabilityFlags kWifi{true, false, false};
constexpr ReachabilityFlags kCell{true, false, true};
constexpr ReachabilityFlags kNone{};

// Guards scriptedAnswer, which tests may replace from one thread while others read it.
std::mutex answerLock;
Reachability::Answer scriptedAnswer;

// Returns a copy, so the answer runs outside the lock and a replacement during a call leaves that
// call untouched.
Reachability::Answer currentAnswer() {
    std::lock_guard lock(answerLock);
    return scriptedAnswer;
}

struct ForcedNetwork {
    ReachabilityFlags flags;
    double delaySeconds = 0;
};

// Names match exactly and case-sensitively, so "WiFi" gives nullopt.
std::optional<ReachabilityFlags> flagsNamed(const std::string& name) {
    if (name == "wifi") return kWifi;
    if (name == "cell") return kCell;
    if (name == "none") return kNone;
    return std::nullopt;
}

// "device.network": "wifi", "cell" or "none", optionally ":<seconds>"; anything else is logged
// and the machine's network is used.
std::optional<ForcedNetwork> forcedNetwork() {
    const auto text = Settings::shared().text(kNetworkSetting);
    if (!text) return std::nullopt;
    const auto colon = text->find(':');
    // Without a colon, npos makes substr take the whole text.
    const auto flags = flagsNamed(text->substr(0, colon));
    double delay = 0;
    bool delayRead = true;
    if (colon != std::string::npos) {
        try {
            std::size_t used = 0;
            delay = std::stod(text->substr(colon + 1), &used);
            // The whole remainder must parse and be non-negative: "cell:2" gives a 2-second delay,
            // while "cell:2s" or "cell:-1" is rejected.
            delayRead = used == text->size() - colon - 1 && delay >= 0;
        } catch (const std::exception&) {
            delayRead = false;
        }
    }
    if (!flags || !delayRead) {
        logError("Reachability: \"%s\" is not wifi, cell or none (with \":<seconds>\"); using the machine's network",
                 text->c_str());
        return std::nullopt;
    }
    return ForcedNetwork{*flags, delay};
}

// The monitor's view of its default route, with the host's reachability given.
ReachabilityFlags monitorFlags(GNetworkMonitor* monitor, bool reachable) {
    // Unreachable gives all-false flags, whatever the portal or metering state.
    if (!reachable) return kNone;
    ReachabilityFlags flags;
    flags.reachable = true;
    // A captive portal sets connectionRequired, so the flags match neither kWifi nor kCell and
    // statusOf reports NotReachable.
    flags.connectionRequired = g_network_monitor_get_connectivity(monitor) == G_NETWORK_CONNECTIVITY_PORTAL;
    flags.cellular = g_network_monitor_get_network_metered(monitor);
    return flags;
}

ReachabilityFlags machineFlags(const std::string& host) {
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    // An empty host only asks whether any network is available, with no lookup.
    if (host.empty()) return monitorFlags(monitor, g_network_monitor_get_network_available(monitor));
    GSocketConnectable* address = g_network_address_new(host.c_str(), 80);
    GError* error = nullptr;
    const bool reachable = g_network_monitor_can_reach(monitor, address, nullptr, &error);
    if (!reachable) {
        VTLog("Reachability: %s is not reachable: %s", host.c_str(), error != nullptr ? error->message : "");
        g_clear_error(&error);
    }
    // The address is released on both outcomes, after the check and before the flags are built.
    g_object_unref(address);
    return monitorFlags(monitor, reachable);
}

// The notifier's state: main thread only.
bool notifierStarted = false;
// Overwritten by startNotifier before any signal is connected, so this initial value never reaches
// a comparison.
NetworkStatus announcedStatus = NetworkStatus::NotReachable;

// Comparing against announcedStatus removes duplicates: several signals for one network change
// post at most one notification.
void announceChange() {
    const NetworkStatus status = Reachability::currentStatus();
    if (status == announcedStatus) return;
    announcedStatus = status;
    Notifications::center().post(kReachabilityChangedNotification, {{"status", nameOf(status)}});
}

void onNetworkChanged(GNetworkMonitor*, gboolean, gpointer) {
    announceChange();
}

void onPropertyChanged(GObject*, GParamSpec*, gpointer) {
    announceChange();
}

}  // namespace

NetworkStatus statusOf(ReachabilityFlags flags) {
    if (flags == kWifi) return NetworkStatus::ReachableViaWiFi;
    if (flags == kCell) return NetworkStatus::ReachableViaWWAN;
    return NetworkStatus::NotReachable;
}

const char* nameOf(NetworkStatus status) {
    switch (status) {
        case NetworkStatus::ReachableViaWiFi:
            return "wifi";
        case NetworkStatus::ReachableViaWWAN:
            return "cell";
        case NetworkStatus::NotReachable:
            break;
    }
    return "none";
}

ReachabilityFlags Reachability::flagsForHost(const std::string& host) {
    // A scripted answer wins over the setting and the machine, even when it reports no network.
    if (const auto answer = currentAnswer()) return answer(host);
    if (const auto forced = forcedNetwork()) {
        // The simulated slow network: this is the test's own thread.
        if (forced->delaySeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(forced->delaySeconds));
        return forced->flags;
    }
    return machineFlags(host);
}

NetworkStatus Reachability::currentStatus() {
    // The general route is asked as the empty host.
    if (const auto answer = currentAnswer()) return statusOf(answer(""));
    if (const auto forced = forcedNetwork()) return statusOf(forced->flags);
    return statusOf(machineFlags(""));
}

// Repeated calls are ignored, so the signals are connected only once. The status is taken before
// connecting, so the first signal compares against the state at start.
void Reachability::startNotifier() {
    if (notifierStarted) return;
    notifierStarted = true;
    announcedStatus = currentStatus();
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    g_signal_connect(monitor, "network-changed", G_CALLBACK(onNetworkChanged), nullptr);
    g_signal_connect(monitor, "notify::network-metered", G_CALLBACK(onPropertyChanged), nullptr);
    g_signal_connect(monitor, "notify::connectivity", G_CALLBACK(onPropertyChanged), nullptr);
    // An edit of "device.network" changes the forced status, so every settings edit re-checks too.
    Settings::shared().addObserver([] { announceChange(); });
}

// The answer is swapped under the lock, and the check is posted to the run loop because
// announcedStatus and notifierStarted belong to the main thread.
void Reachability::replaceForTesting(Answer answer) {
    {
        std::lock_guard lock(answerLock);
        scriptedAnswer = std::move(answer);
    }
    RunLoop::post([] {
        if (notifierStarted) announceChange();
    });
}

}  // namespace platform::device
