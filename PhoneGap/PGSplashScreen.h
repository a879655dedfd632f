#pragma once

#include "PhoneGap/PGPlugin.h"

// Lets the page take the container's splash screen away once it is ready to be seen.
class PGSplashScreen : public PGPlugin {
public:
    static constexpr const char* kServiceName = "com.phonegap.splashscreen";

    // Also the page's "__show". The splash shows only while the container starts, so there is
    // nothing to show again.
    void show(const Arguments& arguments, const Options& options);
    // Swaps the splash for the application on the main thread, without waiting. No callback.
    void hide(const Arguments& arguments, const Options& options);
};
