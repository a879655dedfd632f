#pragma once

#include "core/bridge/VantoroModule.h"

// Gives each web view its own PhoneGap plugins, stored under their service names
// ("com.phonegap.device", ...), and starts the page library when a page registers it.
class PhoneGapModule : public VantoroModule {
public:
    static constexpr const char* kClassName = "PhoneGapModule";

    void setup(const std::shared_ptr<VantoroWebView>& webView) override;
    // Evaluates "DeviceInfo = <the device properties>;PhoneGapLoaded();" in the page.
    void initialize(const std::shared_ptr<VantoroWebView>& webView) override;
};
