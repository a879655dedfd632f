/*
 * Reads the main bundle's "UIInterfaceOrientation" entry again on each call and turns it into the
 * startup mask and the rotation answer. A missing or non-string entry means portrait.
 */
#include "core/views/StartupOrientation.h"

#include "platform/io/Bundle.h"
#include "platform/ui/ViewController.h"

#include <nlohmann/json.hpp>

using namespace platform::ui;

namespace StartupOrientation {

bool wantsLandscape() {
    const auto value = platform::Bundle::main().objectForInfoDictionaryKey("UIInterfaceOrientation");
    // This is a prefix match, so both landscape names count. Any other string, a portrait name
    // included, gives false.
    return value.is_string() && value.get<std::string>().starts_with("UIInterfaceOrientationLandscape");
}

int supportedMask() {
    return wantsLandscape()
               ? orientationMask(InterfaceOrientationLandscapeRight) | orientationMask(InterfaceOrientationLandscapeLeft)
               : orientationMask(InterfaceOrientationPortrait);
}

bool allows(int orientation) {
    const bool landscape =
        orientation == InterfaceOrientationLandscapeRight || orientation == InterfaceOrientationLandscapeLeft;
    return wantsLandscape() ? landscape : isPortrait(orientation);
}

}  // namespace StartupOrientation
