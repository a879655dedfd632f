#pragma once

#include "core/bridge/VantoroCommand.h"
#include "platform/device/LocationManager.h"

#include <memory>
#include <string>

// Position and compass heading for the page: Vantoro.geolocation.setLocation and
// Vantoro.compass.setHeading calls, and their setError on a failure.
class VantoroLocation : public VantoroCommand, public platform::device::LocationManagerDelegate {
public:
    VantoroLocation();

    // Options "distanceFilter" (metres) and "desiredAccuracy" (metres), applied on the first
    // start only.
    void startLocation(const Arguments& arguments, const Options& options);
    void stopLocation(const Arguments& arguments, const Options& options);
    void startHeading(const Arguments& arguments, const Options& options);
    void stopHeading(const Arguments& arguments, const Options& options);

    void didUpdateLocation(const platform::device::Location& location) override;
    void didUpdateHeading(const platform::device::Heading& heading) override;
    void didFail(int code, const std::string& description) override;

    const platform::device::LocationManager& manager() const { return *locationManager; }

private:
    void inject(const std::string& script);

    std::unique_ptr<platform::device::LocationManager> locationManager;
    bool locationStarted = false;
    bool headingStarted = false;
};
