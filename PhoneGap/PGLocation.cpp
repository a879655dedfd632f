/*
 * Turns the page's start and stop calls into calls on a LocationManager that this plugin owns and
 * is the delegate of, and turns the manager's position, heading and failure reports back into
 * script calls on the page. Two flags, locationStarted and headingStarted, record which updates
 * are running, and the stop calls act only while their flag is set. A failure of any kind stops
 * position updates and clears locationStarted. Times reach the page as whole milliseconds since
 * 1970, and positions reach it with six decimals.
 */
#include "PhoneGap/PGLocation.h"

#include "PhoneGap/DictionaryExtension.h"
#include "platform/script/ScriptText.h"

#include <nlohmann/json.hpp>

#include <climits>

using platform::formatFixed;
using platform::device::LocationManager;

namespace {

constexpr double kHeadingFilterDegrees = 0.2;
// The code the page gets when location services are off and no prompt is forced.
constexpr int kPermissionDenied = 1;
// Codes above this are unknown to the page's PositionError.
constexpr int kLargestPositionErrorCode = 2;

// Seconds since 1970 become whole milliseconds for the page's timestamp: 1.5 becomes "1500".
std::string milliseconds(double secondsSince1970) { return formatFixed(secondsSince1970 * 1000.0, 0); }

// True only for a boolean true; a missing key, a text such as "true" or options that are no object
// all count as false.
bool forcePrompt(const nlohmann::json& options) {
    const auto found = options.is_object() ? options.find("forcePrompt") : options.end();
    return found != options.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

// The manager gets this plugin as its delegate, so its reports come back through
// didUpdateLocation, didUpdateHeading and didFail.
PGLocation::PGLocation() : locationManager(std::make_unique<LocationManager>(*this)) {}

bool PGLocation::isLocationServicesEnabled() const { return LocationManager::locationServicesEnabled(); }

bool PGLocation::hasHeadingSupport() const { return LocationManager::headingAvailable(); }

void PGLocation::startLocation(const Arguments&, const Options& options) {
    const auto& values = options.values();
    // Forced, the start goes ahead and the platform asks the user instead of the page failing.
    if (!isLocationServicesEnabled() && !forcePrompt(values)) {
        writeLocationError(kPermissionDenied, kServicesOffMessage);
        return;
    }
    // Set first: a start that fails at once clears it again.
    locationStarted = true;
    locationManager->startUpdatingLocation();
    // A distanceFilter that is no number is passed over, and the manager keeps its own.
    if (valueForKeyIsNumber(values, "distanceFilter"))
        locationManager->setDistanceFilter(values["distanceFilter"].get<double>());
    if (valueForKeyIsNumber(values, "desiredAccuracy")) {
        // Read as an int in the full int range, then mapped by accuracyForMetres to the platform's
        // accuracy setting.
        const int metres = integerValueForKey(values, "desiredAccuracy", 0, {INT_MIN, INT_MAX});
        locationManager->setDesiredAccuracy(platform::device::accuracyForMetres(metres));
    }
}

void PGLocation::stopLocation(const Arguments&, const Options&) {
    // While services are off this returns at once and locationStarted stays true; a second stop
    // does nothing.
    if (!locationStarted || !isLocationServicesEnabled()) return;
    locationManager->stopUpdatingLocation();
    locationStarted = false;
}

void PGLocation::startHeading(const Arguments&, const Options&) {
    // A second start while running returns before the filter is set again; without heading support
    // nothing starts and the flag stays false.
    if (headingStarted || !hasHeadingSupport()) return;
    locationManager->setHeadingFilter(kHeadingFilterDegrees);
    locationManager->startUpdatingHeading();
    headingStarted = true;
}

void PGLocation::stopHeading(const Arguments&, const Options&) {
    if (!headingStarted || !hasHeadingSupport()) return;
    locationManager->stopUpdatingHeading();
    headingStarted = false;
}

// The platform's course goes to the page as heading; latitude and longitude get six decimals, the
// rest two.
void PGLocation::didUpdateLocation(const platform::device::Location& location) {
    writeJavascript("navigator.geolocation.setLocation({ timestamp: " + milliseconds(location.timestamp) +
                    ", coords: { latitude: " + formatFixed(location.latitude, 6) +
                    ", longitude: " + formatFixed(location.longitude, 6) +
                    ", altitude: " + formatFixed(location.altitude, 2) + ", heading: " + formatFixed(location.course, 2) +
                    ", speed: " + formatFixed(location.speed, 2) +
                    ", accuracy: " + formatFixed(location.horizontalAccuracy, 2) +
                    ", altitudeAccuracy: " + formatFixed(location.verticalAccuracy, 2) + " } });");
}

void PGLocation::didUpdateHeading(const platform::device::Heading& heading) {
    writeJavascript("navigator.compass.setHeading({ timestamp: " + milliseconds(heading.timestamp) +
                    ", magneticHeading: " + formatFixed(heading.magneticHeading, 2) +
                    ", trueHeading: " + formatFixed(heading.trueHeading, 2) +
                    ", headingAccuracy: " + formatFixed(heading.headingAccuracy, 2) +
                    ", x:" + formatFixed(heading.x, 3) + ",y:" + formatFixed(heading.y, 3) +
                    ",z:" + formatFixed(heading.z, 3) + " });");
}

// Heading failures go to the compass as a bare string, and other codes go to geolocation, with
// codes above 2 sent as the platform's unknown code. Either way position updates stop, while
// heading updates and headingStarted are left as they are.
void PGLocation::didFail(int code, const std::string& description) {
    if (code == platform::device::kLocationErrorHeadingFailure) {
        writeJavascript("navigator.compass.setError(\"" + platform::escapeScriptString(description) + "\");");
    } else {
        writeLocationError(code <= kLargestPositionErrorCode ? code : platform::device::kLocationErrorUnknown,
                           description);
    }
    locationManager->stopUpdatingLocation();
    locationStarted = false;
}

// The message is escaped for the single-quoted script string, so a quote in a platform description
// cannot end it.
void PGLocation::writeLocationError(int code, const std::string& message) {
    writeJavascript("navigator.geolocation.setError({ 'code': " + platform::formatNumber(code) + ", 'message': '" +
                    platform::escapeScriptString(message) + "' });");
}
