#pragma once

#include "PhoneGap/PGPlugin.h"
#include "platform/device/Accelerometer.h"

// Acceleration samples for the page library's navigator.accelerometer. The device's one
// accelerometer has one delegate, shared with the container's own accelerometer command: the
// last to start receives the samples, and a stop lets go only of a delegate still held. The
// accelerometer holds its delegate weakly, so the samples stop with the plugin.
class PGAccelerometer : public PGPlugin, public platform::device::AccelerometerDelegate {
public:
    static constexpr const char* kServiceName = "com.phonegap.accelerometer";

    // Option "frequency": the interval in milliseconds, clamped to 40..1000; 100 when absent or 0.
    // Sets the interval on every call and takes the samples back whenever another holds them.
    void start(const Arguments& arguments, const Options& options);
    void stop(const Arguments& arguments, const Options& options);

    void didAccelerate(const platform::device::Acceleration& acceleration) override;

    // Whether this plugin is the accelerometer's delegate.
    bool holdsAccelerometer() const;
    // Set from start to stop, also while another holds the samples.
    bool isRunning() const { return running_; }

private:
    bool running_ = false;
};
