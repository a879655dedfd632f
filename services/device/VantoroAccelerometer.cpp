/*
 * Forwards accelerometer samples to the page as Vantoro._accel and, once a filter exists, to the
 * master view's canvas as raw and gravity-free values in m/s². start counts a listener, sets the
 * shared accelerometer's interval, takes its delegate back if another holder has it and builds a
 * fresh filter; stop lets the delegate go only when the count returns to zero. Each sample goes to
 * the page first, then updates the filter, then reaches the canvas through a script posted to the
 * run loop.
 */
#include "services/device/VantoroAccelerometer.h"

#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"
#include "services/device/OptionValues.h"


using platform::device::Accelerometer;

namespace {

constexpr double kCutoffFrequency = 5.0;
constexpr double kGravity = 9.81;  // m/s² in one g

}  // namespace

int VantoroAccelerometer::updateIntervalMilliseconds(const Options& options) {
    // A missing "frequency" reaches pageIntervalMilliseconds as 0. That call does the clamping and
    // applies the default the header describes.
    return Accelerometer::pageIntervalMilliseconds(optionInteger(options, "frequency").value_or(0));
}

bool VantoroAccelerometer::isRunning() const { return Accelerometer::shared().delegate().get() == this; }

void VantoroAccelerometer::start(const Arguments&, const Options& options) {
    ++listenerCount_;
    const int interval = updateIntervalMilliseconds(options);
    auto& accelerometer = Accelerometer::shared();
    // The platform takes seconds, so 100 ms becomes 0.1.
    accelerometer.setUpdateInterval(interval / 1000.0);
    // This tests who holds the delegate, not the count, so a second start takes the delegate back
    // from another holder.
    if (!isRunning()) accelerometer.setDelegate(weak_from_this());
    // The interval's milliseconds stand for the sample rate, as the filter has always been fed.
    hifilter = std::make_unique<HighpassFilter>(interval, kCutoffFrequency);
    hifilter->setAdaptive(true);
}

void VantoroAccelerometer::stop(const Arguments&, const Options&) {
    if (listenerCount_ == 0) return;  // a stop without a start
    // A delegate that another holder took is left with it.
    if (--listenerCount_ == 0 && isRunning()) Accelerometer::shared().setDelegate({});
}

void VantoroAccelerometer::didAccelerate(const platform::device::Acceleration& acceleration) {
    if (const auto page = webView()) {
        page->injectJS("Vantoro._accel = new Vantoro.Acceleration(" + platform::formatFixed(acceleration.x, 6) + "," +
                       platform::formatFixed(acceleration.y, 6) + "," + platform::formatFixed(acceleration.z, 6) +
                       ",false);");
    }
    // No filter exists before the first start, so until then samples reach only the page.
    if (!hifilter) return;
    hifilter->addAcceleration(acceleration);
    sendToCanvas(acceleration, *hifilter);
}

// The canvas takes the samples in m/s²: the raw one with gravity, and the user's movement alone.
void VantoroAccelerometer::sendToCanvas(const Acceleration& raw, const HighpassFilter& filtered) {
    const auto controller = VantoroViewController::masterViewController();
    const std::shared_ptr<CanvasHostView> canvas = controller ? controller->getVividCanvas() : nullptr;
    if (!canvas) return;
    // Samples arrive in g. For example, 0.5 g times 9.81 becomes "4.905000".
    const auto scaled = [](double g) { return platform::formatFixed(g * kGravity, 6); };
    std::string script = "Vantoro._accelWG = new Vantoro.Acceleration(" + scaled(raw.x) + "," + scaled(raw.y) + "," +
                         scaled(raw.z) + ",false);Vantoro._accel = new Vantoro.Acceleration(" + scaled(filtered.x()) +
                         "," + scaled(filtered.y()) + "," + scaled(filtered.z()) + ",false)";
    // The canvas is held weakly, so a canvas removed before the posted task runs is skipped.
    platform::RunLoop::post([weakCanvas = std::weak_ptr<CanvasHostView>(canvas), script = std::move(script)] {
        if (const auto shown = weakCanvas.lock()) shown->injectJSFromString(script);
    });
}
