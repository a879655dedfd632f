#pragma once

#include "PhoneGap/PGPlugin.h"
#include "platform/device/LocationManager.h"

#include <memory>
#include <string>

// Position and compass heading for the page library's navigator.geolocation and
// navigator.compass, which receive them through setLocation and setHeading, and failures
// through their setError.
class PGLocation : public PGPlugin, public platform::device::LocationManagerDelegate {
public:
    static constexpr const char* kServiceName = "com.phonegap.geolocation";
    // What the page is told, with code 1, when there is no position to report.
    static constexpr const char* kServicesOffMessage = "Location Services Not Enabled";

    PGLocation();

    bool isLocationServicesEnabled() const;
    bool hasHeadingSupport() const;

    // Options "forcePrompt" (starts even while location services are off, after telling the
    // page they are), "distanceFilter" (metres) and "desiredAccuracy" (metres).
    void startLocation(const Arguments& arguments, const Options& options);
    void stopLocation(const Arguments& arguments, const Options& options);
    // Reports turns of at least 0.2 degrees. Does nothing without a heading.
    void startHeading(const Arguments& arguments, const Options& options);
    void stopHeading(const Arguments& arguments, const Options& options);

    void didUpdateLocation(const platform::device::Location& location) override;
    void didUpdateHeading(const platform::device::Heading& heading) override;
    void didFail(int code, const std::string& description) override;
    // Yes: the page never shows a calibration of its own.
    bool shouldDisplayHeadingCalibration() override { return true; }

    const platform::device::LocationManager& manager() const { return *locationManager; }
    bool isLocationStarted() const { return locationStarted; }

private:
    void writeLocationError(int code, const std::string& message);

    std::unique_ptr<platform::device::LocationManager> locationManager;
    bool locationStarted = false;
    bool headingStarted = false;
};
