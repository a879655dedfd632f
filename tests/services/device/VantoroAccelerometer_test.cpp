/*
 * Drives VantoroAccelerometer through its start and stop commands on a test page and checks what
 * reaches the page and the canvas. Samples come from the shared Accelerometer. They are scripted
 * by the device.accelerometer setting, or the device lies flat without it. runScripts advances
 * time so each sample becomes a script the page runs. The command becomes the shared delegate on
 * start and matches starts against stops, and the tests check how that meets another delegate and
 * a destroyed command.
 */
#include "services/device/VantoroAccelerometer.h"

#include "core/views/VantoroViewController.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/Window.h"
#include "services/ServicePage.h"
#include "testkit/CommaLocale.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using platform::device::Acceleration;
using platform::device::Accelerometer;

namespace {

// Builds options whose only entry is frequency, with the value kept as given, so a number, a
// numeric string or other text can be fed in.
Options frequency(nlohmann::json value) { return Options{nlohmann::json{{"frequency", std::move(value)}}, {}}; }

// Another taker of the samples, as the PhoneGap accelerometer is.
struct OtherDelegate : platform::device::AccelerometerDelegate {
    void didAccelerate(const Acceleration& acceleration) override { samples.push_back(acceleration); }
    std::vector<Acceleration> samples;
};

class VantoroAccelerometerTest : public ServicePage<VantoroAccelerometer> {
protected:
    void start(const Options& options = {}) { command->start({}, options); }
    void stop() { command->stop({}, {}); }
};

TEST_F(VantoroAccelerometerTest, TheFrequencyOptionIsClampedToTheUpdateInterval) {
    // Each pair is an input and the interval in milliseconds it must give: values below 40 rise to
    // 40, values above 1000 fall to 1000, zero, absence and non-numeric text give 100, and numeric
    // strings are read as numbers.
    const std::vector<std::pair<std::optional<nlohmann::json>, int>> cases = {
        {10, 40}, {5000, 1000}, {0, 100}, {std::nullopt, 100}, {250, 250}, {"250", 250}, {"40", 40}, {"fast", 100}};
    for (const auto& [value, milliseconds] : cases) {
        const Options options = value ? frequency(*value) : Options{};
        EXPECT_EQ(VantoroAccelerometer::updateIntervalMilliseconds(options), milliseconds)
            << (value ? value->dump() : "absent");
    }
    start(frequency(10));
    // A frequency of 10 is raised to 40 milliseconds, which the shared accelerometer holds in
    // seconds as 0.04.
    EXPECT_DOUBLE_EQ(Accelerometer::shared().updateInterval(), 0.04);
    // The filter runs at the interval's milliseconds taken as a rate.
    ASSERT_NE(command->highpassFilter(), nullptr);
    EXPECT_TRUE(command->highpassFilter()->isAdaptive());
}

TEST_F(VantoroAccelerometerTest, ScriptedSamplesReachThePageExactlyInAnyLocale) {
    testkit::CommaLocale comma;
    // Two scripted samples; with a frequency of 100, each 0.1 seconds of runScripts delivers the
    // next one.
    platform::Settings::shared().replace({{"device.accelerometer", {{0.5, -0.25, -1}, {0.125, 1.5, 0}}}});
    start(frequency(100));
    runScripts(0.1);
    EXPECT_EQ(vantoro("_accel"), (nlohmann::json{{"x", 0.5}, {"y", -0.25}, {"z", -1}, {"isCanvas", false}}));
    runScripts(0.1);
    EXPECT_EQ(vantoro("_accel"), (nlohmann::json{{"x", 0.125}, {"y", 1.5}, {"z", 0}, {"isCanvas", false}}));
    // The list plays in a loop.
    runScripts(0.1);
    EXPECT_EQ(vantoro("_accel.x"), 0.5);
}

TEST_F(VantoroAccelerometerTest, WithoutSettingsTheDeviceLiesFlat) {
    start();
    runScripts(0.1);
    EXPECT_EQ(vantoro("_accel"), (nlohmann::json{{"x", 0}, {"y", 0}, {"z", -1}, {"isCanvas", false}}));
}

TEST_F(VantoroAccelerometerTest, SamplesFlowUntilEveryStartHasItsStop) {
    start();
    start();
    stop();
    EXPECT_TRUE(command->isRunning());
    // One start is still unmatched, so at the default 100 milliseconds 1.05 seconds give ten
    // samples.
    EXPECT_EQ(newScripts(1.05), 10u);
    stop();
    EXPECT_FALSE(command->isRunning());
    EXPECT_EQ(newScripts(1.0), 0u);
}

TEST_F(VantoroAccelerometerTest, AStopWithoutAStartDoesNothing) {
    stop();
    EXPECT_EQ(command->listenerCount(), 0);
    start();
    stop();
    EXPECT_FALSE(command->isRunning()) << "the count went below 0, so the samples never stop";
    EXPECT_EQ(newScripts(1.0), 0u);
}

TEST_F(VantoroAccelerometerTest, TheLastToStartReceivesTheSamples) {
    auto other = std::make_shared<OtherDelegate>();
    start();
    // Once another delegate is set on the shared accelerometer, the command reports that it is not
    // running.
    Accelerometer::shared().setDelegate(other);
    EXPECT_FALSE(command->isRunning());

    // This command's stop leaves the other taker alone.
    stop();
    EXPECT_EQ(Accelerometer::shared().delegate(), other);
    // At 100 milliseconds, 0.35 seconds yield three samples, all going to the other delegate.
    runScripts(0.35);
    EXPECT_EQ(other->samples.size(), 3u);

    // A start takes the samples back.
    start();
    EXPECT_TRUE(command->isRunning());
    EXPECT_EQ(newScripts(0.35), 3u);
    EXPECT_EQ(other->samples.size(), 3u);
    stop();
}

TEST_F(VantoroAccelerometerTest, AGoneCommandNoLongerReceivesSamples) {
    start();
    command.reset();
    // Destroying the command clears the shared delegate; the half second that follows has no
    // expectation and only checks that time can run on without it.
    EXPECT_EQ(Accelerometer::shared().delegate(), nullptr);
    runScripts(0.5);
}

// A canvas host that keeps what it is asked to evaluate.
class RecordingCanvas : public CanvasHostView {
public:
    RecordingCanvas() : CanvasHostView({}) {}
    // Records each script instead of evaluating it, so the exact text can be compared.
    void injectJSFromString(const std::string& script) override { scripts.push_back(script); }
    void deviceDidRotate(int) override {}
    std::vector<std::string> scripts;
};

TEST_F(VantoroAccelerometerTest, TheCanvasGetsRawAndFilteredSamplesInMetresPerSecondSquared) {
    auto canvas = std::make_shared<RecordingCanvas>();
    CanvasHostView::setFactory([&](const auto&, auto, bool) { return canvas; });
    platform::ui::Window window("tolbin", 320, 480);
    const auto controller = VantoroViewController::create();
    window.setRootViewController(controller);
    platform::Settings::shared().replace({{"device.accelerometer", {{0.5, -0.25, -1}}}});
    // Without a canvas only the page hears of the sample.
    start(frequency(100));
    runScripts(0.1);
    // resetVividCanvas builds the canvas through the factory above, so only the second 0.1 seconds
    // reach it and exactly one script is recorded.
    controller->resetVividCanvas();
    ASSERT_EQ(controller->getVividCanvas(), canvas);
    runScripts(0.1);
    // Clears the factory so later tests do not get this canvas.
    CanvasHostView::setFactory(nullptr);

    // A filter set up like the command's and fed the same sample twice, once for each sample
    // delivered so far, gives the values the canvas should see.
    HighpassFilter filter(100, 5.0);
    filter.setAdaptive(true);
    filter.addAcceleration({0.5, -0.25, -1});
    filter.addAcceleration({0.5, -0.25, -1});
    // Scales by 9.81 with six decimals, as the raw line's 0.5, -0.25 and -1 become 4.905000,
    // -2.452500 and -9.810000.
    const auto scaled = [](double g) { return platform::formatFixed(g * 9.81, 6); };
    ASSERT_EQ(canvas->scripts.size(), 1u);
    EXPECT_EQ(canvas->scripts[0], "Vantoro._accelWG = new Vantoro.Acceleration(4.905000,-2.452500,-9.810000,false);"
                                  "Vantoro._accel = new Vantoro.Acceleration(" +
                                      scaled(filter.x()) + "," + scaled(filter.y()) + "," + scaled(filter.z()) +
                                      ",false)");
    stop();
}

}  // namespace
