/*
 * Feeds acceleration samples to the accelerometer's delegate from a repeating run-loop timer, and
 * clamps the update intervals that pages ask for. setDelegate and setUpdateInterval both go
 * through restart, which replaces the timer. On each tick, the sample comes from the setting, then
 * from the IIO hardware, then from a lying-flat default.
 */
#include "platform/device/Accelerometer.h"

#include "platform/runtime/Settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace platform::device {
namespace {

constexpr Acceleration kLyingFlat{0, 0, -1};
constexpr int kDefaultPageIntervalMs = 100;
constexpr int kMinPageIntervalMs = 40;
constexpr int kMaxPageIntervalMs = 1000;

std::optional<Acceleration> sampleFrom(const nlohmann::json& value) {
    // A sample is exactly three numbers. Anything else, including a list of samples, gives nothing
    // here.
    if (!value.is_array() || value.size() != 3) return std::nullopt;
    for (const auto& component : value) {
        if (!component.is_number()) return std::nullopt;
    }
    return Acceleration{value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
}

}  // namespace

int Accelerometer::pageIntervalMilliseconds(int asked) {
    // For example, 0 gives 100, 20 gives 40, 5000 gives 1000 and -5 gives 40.
    return asked == 0 ? kDefaultPageIntervalMs : std::clamp(asked, kMinPageIntervalMs, kMaxPageIntervalMs);
}

std::vector<Acceleration> simulatedAccelerations() {
    const auto value = Settings::shared().value("device.accelerometer");
    // The setting is read on every call, so edits take effect on the next tick. A lone [x, y, z]
    // is taken before the value is read as a list, and invalid list items are skipped.
    if (const auto single = sampleFrom(value)) return {*single};
    std::vector<Acceleration> samples;
    if (value.is_array()) {
        for (const auto& item : value) {
            if (const auto sample = sampleFrom(item)) samples.push_back(*sample);
        }
    }
    return samples;
}

Accelerometer& Accelerometer::shared() {
    static Accelerometer accelerometer;
    return accelerometer;
}

void Accelerometer::setDelegate(std::weak_ptr<AccelerometerDelegate> delegate) {
    delegate_ = std::move(delegate);
    // A new delegate restarts the replay from the first sample.
    replayed_ = 0;
    restart();
}

void Accelerometer::setUpdateInterval(double seconds) {
    if (seconds <= 0) return;
    interval_ = seconds;
    restart();
}

void Accelerometer::restart() {
    RunLoop::cancel(timer_);
    timer_ = 0;
    // The old timer is cancelled first, so two timers never run at once, and no timer is started
    // without a live delegate.
    if (!delegate_.expired()) timer_ = RunLoop::every(interval_, [this] { deliver(); });
}

void Accelerometer::deliver() {
    const auto delegate = delegate_.lock();
    if (!delegate) {
        RunLoop::cancel(timer_);
        timer_ = 0;
        return;
    }
    delegate->didAccelerate(nextSample());
}

Acceleration Accelerometer::nextSample() {
    const auto simulated = simulatedAccelerations();
    // With three samples, the ticks return samples 0, 1, 2, 0 and so on as replayed_ counts up.
    if (!simulated.empty()) return simulated[replayed_++ % simulated.size()];
    // The hardware search runs once, on the first tick without a simulated sample, and its result
    // is kept for the rest of the process.
    static const auto hardware = IioAccelerometer::find();
    if (hardware) {
        if (const auto sample = hardware->read()) return *sample;
    }
    return kLyingFlat;
}

}  // namespace platform::device
