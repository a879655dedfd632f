#pragma once

#include "core/bridge/VantoroCommand.h"
#include "platform/device/Accelerometer.h"
#include "services/device/AccelerometerFilter.h"

#include <memory>

// Acceleration samples for the page (Vantoro._accel). The page and the canvas share one count
// of listeners; the samples flow while it is above 0.
//
// The device's accelerometer has one delegate, which the PhoneGap accelerometer may take over:
// the last to start receives the samples. So a start takes the delegate back whenever this
// command does not hold it, and a stop lets it go only while this command holds it.
class VantoroAccelerometer : public VantoroCommand,
                             public platform::device::AccelerometerDelegate,
                             public std::enable_shared_from_this<VantoroAccelerometer> {
public:
    // Option "frequency": the interval in milliseconds, clamped to 40..1000; 100 when absent or 0.
    void start(const Arguments& arguments, const Options& options);
    void stop(const Arguments& arguments, const Options& options);

    void didAccelerate(const platform::device::Acceleration& acceleration) override;

    // Whether this command is the accelerometer's delegate.
    bool isRunning() const;
    int listenerCount() const { return listenerCount_; }
    const HighpassFilter* highpassFilter() const { return hifilter.get(); }

    static int updateIntervalMilliseconds(const Options& options);

private:
    void sendToCanvas(const Acceleration& raw, const HighpassFilter& filtered);

    int listenerCount_ = 0;
    std::unique_ptr<HighpassFilter> hifilter;
};
