/*
 * Forwards accelerometer samples to the page while started. start sets the interval and claims the
 * shared accelerometer's delegate, stop releases it only if this plugin still holds it, and
 * didAccelerate writes each sample as a call into the page library.
 */
#include "PhoneGap/PGAccelerometer.h"

#include "PhoneGap/DictionaryExtension.h"
#include "platform/script/ScriptText.h"

#include <climits>
#include <memory>

using platform::device::Accelerometer;

bool PGAccelerometer::holdsAccelerometer() const {
    // The cast to the delegate base makes the comparison use the same subobject the accelerometer
    // stores.
    return Accelerometer::shared().delegate().get() == static_cast<const AccelerometerDelegate*>(this);
}

void PGAccelerometer::start(const Arguments&, const Options& options) {
    // Read unbounded; pageIntervalMilliseconds applies the limits, and 100 ms becomes 0.1 seconds.
    const int asked = integerValueForKey(options.values(), "frequency", 0, {INT_MIN, INT_MAX});
    auto& accelerometer = Accelerometer::shared();
    accelerometer.setUpdateInterval(Accelerometer::pageIntervalMilliseconds(asked) / 1000.0);
    if (!holdsAccelerometer()) {
        accelerometer.setDelegate(std::static_pointer_cast<PGAccelerometer>(shared_from_this()));
    }
    running_ = true;
}

void PGAccelerometer::stop(const Arguments&, const Options&) {
    if (holdsAccelerometer()) Accelerometer::shared().setDelegate({});
    running_ = false;
}

void PGAccelerometer::didAccelerate(const platform::device::Acceleration& acceleration) {
    // Drops samples that arrive after stop while this plugin still holds the delegate.
    if (!running_) return;
    writeJavascript("navigator.accelerometer._onAccelUpdate(" + platform::formatFixed(acceleration.x, 6) + "," +
                    platform::formatFixed(acceleration.y, 6) + "," + platform::formatFixed(acceleration.z, 6) + ");");
}
