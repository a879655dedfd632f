#pragma once

#include "PhoneGap/PGPlugin.h"
#include "platform/device/Reachability.h"
#include "platform/runtime/RunLoop.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

// Keeps the page library's navigator.network.connection up to date: its type, and an
// 'online' or 'offline' event on every change of the network (the first one second after the
// plugin is made). It has no actions; the type also reaches the page in "DeviceInfo".
class PGConnection : public PGPlugin {
public:
    static constexpr const char* kServiceName = "com.phonegap.connection";
    // How long after creation the first online or offline event comes.
    static constexpr double kFirstOnlineStatusDelay = 1.0;

    PGConnection() = default;
    ~PGConnection() override;

    void initWithWebView(const std::shared_ptr<VantoroWebView>& webView) override;

    // The W3C name of the current connection: "none" until the network is first asked.
    const std::string& type() const { return type_; }

    // "none", "wifi", "2g" for a metered (cellular) network, "unknown" for anything else.
    static std::string w3cConnectionTypeFor(platform::device::NetworkStatus status);
    static bool isCellularConnection(std::string_view type);

private:
    void prepare();
    // A change notice of the network monitor.
    void updateConnectionType(const nlohmann::json& userInfo);
    // Takes the status, then tells the page the type and the online state.
    void updateReachability(platform::device::NetworkStatus status);
    void updateOnlineStatus() const;

    std::string type_ = "none";
    std::optional<platform::RunLoop::TimerId> onlineTimer_;
};
