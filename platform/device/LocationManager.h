#pragma once

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::device {

struct Location {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double course = -1;  // degrees; negative when unknown
    double speed = -1;   // m/s; negative when unknown
    double horizontalAccuracy = 0;
    double verticalAccuracy = 0;
    double timestamp = 0;  // seconds since 1970
    bool operator==(const Location&) const = default;
};

struct Heading {
    double magneticHeading = 0;
    double trueHeading = 0;
    double headingAccuracy = 0;  // degrees; negative while the compass is uncalibrated
    double timestamp = 0;        // seconds since 1970
    // The raw geomagnetic field, in microteslas.
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(const Heading&) const = default;
};

// Failure codes as the page knows them.
constexpr int kLocationErrorUnknown = 0;
constexpr int kLocationErrorHeadingFailure = 3;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void didUpdateLocation(const Location& location) = 0;
    virtual void didUpdateHeading(const Heading& heading) = 0;
    virtual void didFail(int code, const std::string& description) = 0;
    // Asked when an uncalibrated heading arrives.
    virtual bool shouldDisplayHeadingCalibration() { return false; }
};

enum class LocationAccuracy { Best, NearestTenMeters, HundredMeters, Kilometer, ThreeKilometers };

// The accuracy a page asks for in metres: the finest one not finer than needed.
LocationAccuracy accuracyForMetres(int metres);

// Position and compass updates for one delegate, on the main thread.
//
// The desktop has no position of its own, so it is simulated from the settings: "device.location"
// holds one position {"latitude", "longitude", and optionally "altitude", "course", "speed",
// "horizontalAccuracy", "verticalAccuracy"} or a route (a list of them, one a second, in a
// loop); "device.heading" holds the heading in degrees or {"magneticHeading", "trueHeading",
// "headingAccuracy"}. An edit of the settings reaches running updates at once; one that
// removes the position or the heading they report is a failure.
class LocationManager {
public:
    // The delegate outlives the manager (it owns it).
    explicit LocationManager(LocationManagerDelegate& delegate);
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // Enabled only while a position is set; heading only while a heading is set.
    static bool locationServicesEnabled();
    static bool headingAvailable();

    // A position closer than this (metres) to the last one reported is not reported; negative
    // reports every position.
    void setDistanceFilter(double metres) { distanceFilter_ = metres; }
    double distanceFilter() const { return distanceFilter_; }
    void setDesiredAccuracy(LocationAccuracy accuracy) { desiredAccuracy_ = accuracy; }
    LocationAccuracy desiredAccuracy() const { return desiredAccuracy_; }
    // A heading that turned less than this (degrees) from the last one reported is not
    // reported; negative reports every change.
    void setHeadingFilter(double degrees) { headingFilter_ = degrees; }
    double headingFilter() const { return headingFilter_; }

    void startUpdatingLocation();
    void stopUpdatingLocation();
    void startUpdatingHeading();
    void stopUpdatingHeading();
    bool isUpdatingLocation() const { return updatingLocation_; }
    bool isUpdatingHeading() const { return updatingHeading_; }

private:
    void settingsChanged();
    void restartRoute();
    void reportPosition();
    void reportHeading();

    LocationManagerDelegate& delegate_;
    double distanceFilter_ = -1;
    LocationAccuracy desiredAccuracy_ = LocationAccuracy::Best;
    double headingFilter_ = -1;
    bool updatingLocation_ = false;
    bool updatingHeading_ = false;
    std::vector<Location> route_;
    std::size_t routeStep_ = 0;
    std::optional<Location> lastReported_;
    std::optional<Heading> heading_;  // as the settings gave it when last read
    std::optional<Heading> lastReportedHeading_;
    RunLoop::TimerId routeTimer_ = 0;
    Settings::ObserverId observer_ = 0;
};

// The positions that "device.location" gives (empty when none).
std::vector<Location> simulatedRoute();
// The heading that "device.heading" gives.
std::optional<Heading> simulatedHeading();
// Metres between two positions along the earth's surface.
double distanceBetween(const Location& from, const Location& to);
// The smaller angle between two compass headings, in degrees.
double degreesBetween(double fromHeading, double toHeading);

}  // namespace platform::device
