#pragma once

#include "platform/runtime/RunLoop.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace platform::device {

// One sample, in units of g along the device's axes.
struct Acceleration {
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(const Acceleration&) const = default;
};

class AccelerometerDelegate {
public:
    virtual ~AccelerometerDelegate() = default;
    virtual void didAccelerate(const Acceleration& acceleration) = 0;
};

// The device's one accelerometer. While it has a delegate it hands it a sample every update
// interval, on the main thread (the run loop's timers, so tests can run it on virtual time).
//
// Where the samples come from: the setting "device.accelerometer" when present (one sample
// [x, y, z], or a list of samples replayed in a loop); else the machine's IIO accelerometer
// when it has one; else the device lies flat, (0, 0, -1).
class Accelerometer {
public:
    static Accelerometer& shared();

    // The delegate is not owned: once it has gone the samples stop. Main thread.
    void setDelegate(std::weak_ptr<AccelerometerDelegate> delegate);
    std::shared_ptr<AccelerometerDelegate> delegate() const { return delegate_.lock(); }
    void setUpdateInterval(double seconds);
    // The interval pages may ask for, in milliseconds: 100 when they ask 0, else clamped to
    // 40..1000.
    static int pageIntervalMilliseconds(int asked);
    double updateInterval() const { return interval_; }

private:
    void restart();
    void deliver();
    Acceleration nextSample();

    std::weak_ptr<AccelerometerDelegate> delegate_;
    double interval_ = 0.1;
    RunLoop::TimerId timer_ = 0;
    std::size_t replayed_ = 0;
};

// The samples the setting gives (empty when it gives none).
std::vector<Acceleration> simulatedAccelerations();

// Reads a Linux IIO accelerometer through sysfs: each axis is its raw value times its scale
// (m/s^2), given here in g.
class IioAccelerometer {
public:
    // The first accelerometer among the devices under the folder ("/sys/bus/iio/devices").
    static std::optional<IioAccelerometer> find(const std::filesystem::path& devices = "/sys/bus/iio/devices");

    explicit IioAccelerometer(std::filesystem::path device) : device_(std::move(device)) {}
    // Nothing when an axis cannot be read.
    std::optional<Acceleration> read() const;

private:
    std::optional<double> axis(char name) const;

    std::filesystem::path device_;
};

}  // namespace platform::device
