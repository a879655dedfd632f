/*
 * Simulates position and compass updates from the settings "device.location" and "device.heading",
 * and hands them to one delegate. simulatedRoute and simulatedHeading parse the JSON each time
 * they are called. The manager keeps the last parsed route_ and heading_ so its settings observer
 * can tell whether an edit touched them, and then restart the route or report the heading again.
 * restartRoute reports the first position at once and, for a route of two or more positions,
 * starts a run-loop timer that steps through it in a loop. Both report paths drop an update within
 * the filter of the last one reported, and stamp what they send with wall-clock seconds since
 * 1970.
 */
#include "platform/device/LocationManager.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/WallClock.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

namespace platform::device {
namespace {

constexpr double kRouteStepSeconds = 1.0;
// Mean earth radius used by the haversine formula in distanceBetween.
constexpr double kEarthRadiusMetres = 6371000.0;
// From the reference date (2001) to 1970.
constexpr double kReferenceDateSince1970 = 978307200.0;

// WallClock counts from the reference date, so the offset moves it to the 1970 epoch that Location
// and Heading timestamps use.
double nowSince1970() { return WallClock::secondsSinceReferenceDate() + kReferenceDateSince1970; }

// A key that is missing or holds a non-number gives the fallback, so {"speed": "fast"} reads as -1
// in locationFrom rather than failing.
double numberOr(const nlohmann::json& object, const char* key, double fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : fallback;
}

// Latitude and longitude are required numbers, and a missing one rejects the whole entry. Optional
// fields default to altitude 0, course and speed -1 (unknown), and both accuracies 5.
std::optional<Location> locationFrom(const nlohmann::json& value) {
    if (!value.is_object() || !value.contains("latitude") || !value.contains("longitude")) return std::nullopt;
    if (!value["latitude"].is_number() || !value["longitude"].is_number()) return std::nullopt;
    Location location;
    location.latitude = value["latitude"].get<double>();
    location.longitude = value["longitude"].get<double>();
    location.altitude = numberOr(value, "altitude", 0);
    location.course = numberOr(value, "course", -1);
    location.speed = numberOr(value, "speed", -1);
    location.horizontalAccuracy = numberOr(value, "horizontalAccuracy", 5);
    location.verticalAccuracy = numberOr(value, "verticalAccuracy", 5);
    return location;
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

// A single object is tried first and gives a one-position route. Otherwise an array is filtered,
// so entries without numeric latitude and longitude are skipped instead of failing the list. Any
// other value gives an empty route, which locationServicesEnabled reads as disabled.
std::vector<Location> simulatedRoute() {
    const auto value = Settings::shared().value("device.location");
    if (const auto single = locationFrom(value)) return {*single};
    std::vector<Location> route;
    if (value.is_array()) {
        for (const auto& item : value) {
            if (const auto location = locationFrom(item)) route.push_back(*location);
        }
    }
    return route;
}

// A bare number serves as both magnetic and true heading with accuracy 5. An object needs a
// numeric magneticHeading, and trueHeading falls back to it. Anything else gives no heading.
std::optional<Heading> simulatedHeading() {
    const auto value = Settings::shared().value("device.heading");
    if (value.is_number()) {
        const double degrees = value.get<double>();
        return Heading{.magneticHeading = degrees, .trueHeading = degrees, .headingAccuracy = 5};
    }
    if (!value.is_object() || !value.contains("magneticHeading") || !value["magneticHeading"].is_number())
        return std::nullopt;
    const double magnetic = value["magneticHeading"].get<double>();
    return Heading{.magneticHeading = magnetic,
                   .trueHeading = numberOr(value, "trueHeading", magnetic),
                   .headingAccuracy = numberOr(value, "headingAccuracy", 5),
                   .x = numberOr(value, "x", 0),
                   .y = numberOr(value, "y", 0),
                   .z = numberOr(value, "z", 0)};
}

// Each bound is exclusive: 9 gives Best, 10 NearestTenMeters, 999 HundredMeters, 2999 Kilometer,
// and 3000 or more ThreeKilometers. Zero and negatives give Best.
LocationAccuracy accuracyForMetres(int metres) {
    if (metres < 10) return LocationAccuracy::Best;
    if (metres < 100) return LocationAccuracy::NearestTenMeters;
    if (metres < 1000) return LocationAccuracy::HundredMeters;
    if (metres < 3000) return LocationAccuracy::Kilometer;
    return LocationAccuracy::ThreeKilometers;
}

// fmod folds the difference into [0, 360) and the larger side is mirrored. From 350 to 10 the
// difference is 340, which gives 20 degrees.
double degreesBetween(double fromHeading, double toHeading) {
    const double turn = std::fmod(std::fabs(toHeading - fromHeading), 360.0);
    return turn > 180.0 ? 360.0 - turn : turn;
}

// Haversine on a sphere. a is the squared half-chord, and clamping its root to 1 keeps asin in its
// domain when rounding pushes it past 1 for near-antipodal points. One degree of latitude gives
// about 111195 metres.
double distanceBetween(const Location& from, const Location& to) {
    const double dLat = radians(to.latitude - from.latitude);
    const double dLon = radians(to.longitude - from.longitude);
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(radians(from.latitude)) * std::cos(radians(to.latitude)) * std::sin(dLon / 2) *
                         std::sin(dLon / 2);
    return 2 * kEarthRadiusMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

// The observer captures this, which is why the destructor removes it.
LocationManager::LocationManager(LocationManagerDelegate& delegate) : delegate_(delegate) {
    observer_ = Settings::shared().addObserver([this] { settingsChanged(); });
}

// The route timer's callback also captures this, so it is cancelled together with the observer.
LocationManager::~LocationManager() {
    Settings::shared().removeObserver(observer_);
    RunLoop::cancel(routeTimer_);
}

bool LocationManager::locationServicesEnabled() { return !simulatedRoute().empty(); }

bool LocationManager::headingAvailable() { return simulatedHeading().has_value(); }

// A second start while running is ignored. A fresh start forgets the last reported position, so
// the distance filter lets the first one through.
void LocationManager::startUpdatingLocation() {
    if (updatingLocation_) return;
    updatingLocation_ = true;
    lastReported_.reset();
    restartRoute();
}

// route_ and lastReported_ are kept. The next start clears lastReported_ and re-reads the route.
void LocationManager::stopUpdatingLocation() {
    updatingLocation_ = false;
    RunLoop::cancel(routeTimer_);
    routeTimer_ = 0;
}

void LocationManager::startUpdatingHeading() {
    if (updatingHeading_) return;
    updatingHeading_ = true;
    lastReportedHeading_.reset();
    reportHeading();
}

// No timer to stop: headings are reported only at start and on settings edits, and settingsChanged
// checks updatingHeading_ first.
void LocationManager::stopUpdatingHeading() { updatingHeading_ = false; }

// Only an edit of the values in use is reported: other settings change too.
void LocationManager::settingsChanged() {
    // Whole routes are compared, so an edit of any field of any position restarts the route from
    // its first step.
    if (updatingLocation_ && simulatedRoute() != route_) restartRoute();
    // heading_ holds the last settings read, not the last report, so a heading withheld by the
    // filter is not re-sent on unrelated edits.
    if (updatingHeading_ && simulatedHeading() != heading_) reportHeading();
}

// The first position is reported at once, then the route advances a step a second.
void LocationManager::restartRoute() {
    // The old timer is cancelled first so two timers never advance the same route.
    RunLoop::cancel(routeTimer_);
    routeTimer_ = 0;
    route_ = simulatedRoute();
    routeStep_ = 0;
    // An empty route fails once and leaves the timer off, so nothing more comes until the next
    // start or a settings edit.
    if (route_.empty()) {
        delegate_.didFail(kLocationErrorUnknown, "The position is unknown: no position is set.");
        return;
    }
    reportPosition();
    // A single position is reported once; only a route of two or more needs the timer.
    if (route_.size() > 1) routeTimer_ = RunLoop::every(kRouteStepSeconds, [this] { reportPosition(); });
}

void LocationManager::reportPosition() {
    // routeStep_ only grows and the modulo wraps it: with 3 positions, steps 0, 1, 2, 3 give
    // positions 0, 1, 2, 0. A skipped position leaves lastReported_ as it was, so movement is
    // measured from the last one reported.
    Location location = route_[routeStep_++ % route_.size()];
    if (lastReported_ && distanceFilter_ >= 0 && distanceBetween(*lastReported_, location) < distanceFilter_) return;
    location.timestamp = nowSince1970();
    lastReported_ = location;
    delegate_.didUpdateLocation(location);
}

void LocationManager::reportHeading() {
    // heading_ is refreshed before the filter, so settingsChanged compares against what the
    // settings hold now.
    heading_ = simulatedHeading();
    auto heading = heading_;
    if (!heading) {
        delegate_.didFail(kLocationErrorHeadingFailure, "The heading is unknown: no heading is set.");
        return;
    }
    // With a filter of 10, a turn from 350 to 355 is 5 degrees and is dropped, and
    // lastReportedHeading_ stays at 350.
    if (lastReportedHeading_ && headingFilter_ >= 0 &&
        degreesBetween(lastReportedHeading_->magneticHeading, heading->magneticHeading) < headingFilter_)
        return;
    // The desktop has no calibration panel to show; the wish is only logged.
    if (heading->headingAccuracy < 0 && delegate_.shouldDisplayHeadingCalibration())
        VTLog("The compass needs calibrating; there is no calibration panel here.");
    // Only the copy gets the timestamp, so heading_ keeps equalling the parsed settings value for
    // settingsChanged's comparison.
    heading->timestamp = nowSince1970();
    lastReportedHeading_ = heading;
    delegate_.didUpdateHeading(*heading);
}

}  // namespace platform::device
