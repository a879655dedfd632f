/*
 * Answers the page's splash actions: show does nothing, and hide posts hideSplashScreen to the run
 * loop when a delegate exists.
 */
#include "PhoneGap/PGSplashScreen.h"

#include "core/app/VantoroDelegate.h"
#include "platform/runtime/RunLoop.h"

void PGSplashScreen::show(const Arguments&, const Options&) {}

void PGSplashScreen::hide(const Arguments&, const Options&) {
    if (!appDelegate()) return;
    platform::RunLoop::post([] {
        if (auto* delegate = appDelegate()) delegate->hideSplashScreen();
    });
}
