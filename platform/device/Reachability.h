#pragma once

#include <functional>
#include <string>

namespace platform::device {

// The three facts the container reads of a route to a host.
struct ReachabilityFlags {
    bool reachable = false;
    bool connectionRequired = false;  // a login page stands in the way (captive portal)
    bool cellular = false;            // the network is metered, as mobile broadband is marked
    bool operator==(const ReachabilityFlags&) const = default;
};

enum class NetworkStatus { NotReachable, ReachableViaWiFi, ReachableViaWWAN };

// Exactly "reachable" is Wi-Fi, reachable with the cellular flag is WWAN, anything else is none.
NetworkStatus statusOf(ReachabilityFlags flags);
// "wifi", "cell" or "none".
const char* nameOf(NetworkStatus status);

// Posted on the main thread when the status of the general internet route changes, with
// {"status": nameOf(status)}.
inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

// Whether the network is reachable, from the desktop's network monitor (GIO). The setting
// "device.network" forces it: "wifi", "cell" or "none", each optionally followed by ":<seconds>",
// the time every host test then takes (a slow network).
class Reachability {
public:
    Reachability() = delete;

    // The route to the host (an empty host asks for the general internet route). It may block
    // for name lookups or the forced delay: call it off the main thread.
    static ReachabilityFlags flagsForHost(const std::string& host);

    // The general internet route now, without waiting. Any thread.
    static NetworkStatus currentStatus();

    // From the first call on (main thread), every change of currentStatus() posts
    // kReachabilityChangedNotification.
    static void startNotifier();

    // Tests script the network: the answer is asked in place of the machine and the setting, on
    // whichever thread tests. Replacing it counts as a change of network for the notifier. An
    // empty function goes back to the machine.
    using Answer = std::function<ReachabilityFlags(const std::string& host)>;
    static void replaceForTesting(Answer answer);
};

}  // namespace platform::device
