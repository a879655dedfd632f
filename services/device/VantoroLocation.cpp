/*
 * Turns location-manager callbacks into script calls on the page. The start and stop commands
 * switch updates on and off, each guarded by its started flag and by the platform's availability
 * check. The manager then calls didUpdateLocation, didUpdateHeading or didFail. These build
 * Vantoro.geolocation or Vantoro.compass call text and inject it into the command's web view.
 */
#include "services/device/VantoroLocation.h"

#include "core/bridge/VantoroWebView.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"
#include "services/device/OptionValues.h"

using platform::formatFixed;
using platform::device::LocationManager;

namespace {

// Six decimals, so 51.5 gives "51.500000".
std::string fixed(double value) { return formatFixed(value, 6); }

// Truncates toward zero to whole seconds, so 12.9 gives "12".
std::string wholeSeconds(double timestamp) { return platform::formatNumber(static_cast<long long>(timestamp)); }

}  // namespace

// The manager is owned here and reports back to this object as its delegate.
VantoroLocation::VantoroLocation() : locationManager(std::make_unique<LocationManager>(*this)) {}

void VantoroLocation::startLocation(const Arguments&, const Options& options) {
    if (locationStarted || !LocationManager::locationServicesEnabled()) return;
    locationManager->startUpdatingLocation();
    locationStarted = true;
    // Options are applied after updates have begun; a missing option leaves the manager's setting
    // as it is.
    if (const auto metres = optionNumber(options, "distanceFilter")) locationManager->setDistanceFilter(*metres);
    if (const auto metres = optionInteger(options, "desiredAccuracy"))
        locationManager->setDesiredAccuracy(platform::device::accuracyForMetres(*metres));
}

void VantoroLocation::stopLocation(const Arguments&, const Options&) {
    // When location services are off, stop returns early and locationStarted stays true, so a
    // later startLocation is ignored.
    if (!locationStarted || !LocationManager::locationServicesEnabled()) return;
    locationManager->stopUpdatingLocation();
    locationStarted = false;
}

void VantoroLocation::startHeading(const Arguments&, const Options&) {
    if (headingStarted || !LocationManager::headingAvailable()) return;
    locationManager->startUpdatingHeading();
    headingStarted = true;
}

void VantoroLocation::stopHeading(const Arguments&, const Options&) {
    if (!headingStarted || !LocationManager::headingAvailable()) return;
    locationManager->stopUpdatingHeading();
    headingStarted = false;
}

void VantoroLocation::didUpdateLocation(const platform::device::Location& location) {
    // Course and speed arrive in single precision.
    const std::string coords = "coords: { latitude: " + fixed(location.latitude) +
                               ", longitude: " + fixed(location.longitude) + ", altitude: " + fixed(location.altitude) +
                               ", heading: " + fixed(static_cast<float>(location.course)) +
                               ", speed: " + fixed(static_cast<float>(location.speed)) +
                               ", accuracy: {horizontal: " + fixed(location.horizontalAccuracy) +
                               ", vertical: " + fixed(location.verticalAccuracy) + "}, altitudeAccuracy: null }";
    inject("Vantoro.geolocation.setLocation({ timestamp: " + wholeSeconds(location.timestamp) + ", " + coords + " });");
}

void VantoroLocation::didUpdateHeading(const platform::device::Heading& heading) {
    inject("Vantoro.compass.setHeading({ timestamp: " + wholeSeconds(heading.timestamp) +
           ", magneticHeading: " + fixed(heading.magneticHeading) + ", trueHeading: " + fixed(heading.trueHeading) +
           ", headingAccuracy: " + fixed(heading.headingAccuracy) + " });");
}

void VantoroLocation::didFail(int code, const std::string& description) {
    // Only the heading-failure code goes to the compass; every other code is reported as a
    // location error.
    const char* target = code == platform::device::kLocationErrorHeadingFailure ? "Vantoro.compass.setError"
                                                                                 : "Vantoro.geolocation.setError";
    // The description is escaped into a script string, and the call is logged before it is
    // injected.
    const std::string script = std::string(target) + "(\"" + platform::escapeScriptString(description) + "\");";
    VTLog("%s", script.c_str());
    inject(script);
}

void VantoroLocation::inject(const std::string& script) {
    // Without a live web view the script is dropped.
    if (const auto page = webView()) page->injectJS(script);
}
