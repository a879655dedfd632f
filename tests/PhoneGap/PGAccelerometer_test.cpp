/*
 * Drives the PGAccelerometer plugin against the shared platform accelerometer, which the
 * "device.accelerometer" setting feeds two fixed samples. The tests check how the frequency option
 * sets the update interval, that a page watch receives the samples unchanged until it is cleared,
 * and how the plugin and the container's VantoroAccelerometer command pass the accelerometer
 * between them. TearDown clears the delegate and the settings, so the next test starts with no
 * holder and no samples.
 */
#include "PhoneGap/PGAccelerometer.h"
#include "PhoneGapPage.h"
#include "platform/runtime/Settings.h"
#include "services/device/VantoroAccelerometer.h"
#include "testkit/CommaLocale.h"

#include <optional>
#include <utility>
#include <vector>

using platform::device::Accelerometer;

namespace {

// With a value the options carry {"frequency": value}; without one, an empty object, so the plugin
// falls back to its default.
Options frequency(std::optional<nlohmann::json> value) {
    return value ? Options{nlohmann::json{{"frequency", std::move(*value)}}, {}} : Options{nlohmann::json::object(), {}};
}

class PGAccelerometerTest : public PhoneGapTest {
protected:
    PGAccelerometerTest() {
        platform::Settings::shared().replace({{"device.accelerometer", {{0.5, -0.25, -1}, {0.125, 1.5, 0}}}});
    }

    void TearDown() override {
        Accelerometer::shared().setDelegate({});
        platform::Settings::shared().replace({});
        PhoneGapTest::TearDown();
    }

    static std::shared_ptr<PGAccelerometer> pluginOf(PhoneGapPage& page) {
        return std::dynamic_pointer_cast<PGAccelerometer>(page.view->findCommand(PGAccelerometer::kServiceName));
    }

    // The samples the page's watch received so far.
    static nlohmann::json watched(PhoneGapPage& page) {
        // advance(0) runs the page's pending callbacks, so every sample delivered so far is in the
        // array before it is read.
        page.script.advance(0);
        return page.value("samples.map(function (s) { return [s.x, s.y, s.z]; })");
    }
};

TEST_F(PGAccelerometerTest, TheFrequencySetsTheIntervalOnEveryStart) {
    PhoneGapPage page;
    const auto plugin = pluginOf(page);
    ASSERT_NE(plugin, nullptr);
    // The expected intervals read the frequency as milliseconds held between 0.04 and 1 second: 10
    // gives 0.04, 5000 gives 1.0, 250 gives 0.25, while 0 or no frequency gives 0.1.
    const std::vector<std::pair<std::optional<nlohmann::json>, double>> cases = {
        {10, 0.04}, {5000, 1.0}, {0, 0.1}, {std::nullopt, 0.1}, {250, 0.25}};
    for (const auto& [value, seconds] : cases) {
        plugin->start({}, frequency(value));
        EXPECT_DOUBLE_EQ(Accelerometer::shared().updateInterval(), seconds) << (value ? value->dump() : "absent");
        // Each start, even a repeated one, keeps the plugin as the holder.
        EXPECT_TRUE(plugin->holdsAccelerometer());
    }
    plugin->stop({}, {});
    EXPECT_FALSE(plugin->holdsAccelerometer());
    EXPECT_FALSE(plugin->isRunning());
}

TEST_F(PGAccelerometerTest, AWatchReceivesTheSamplesExactlyInAnyLocaleUntilCleared) {
    // With a comma decimal locale active, the values must still arrive as 0.5 and -0.25 exactly.
    testkit::CommaLocale comma;
    PhoneGapPage page;
    page.script.evaluate("var samples = []; var watch = navigator.accelerometer.watchAcceleration("
                         "function (s) { samples.push(s); }, null, { frequency: 40 });");
    page.deliverSent();
    EXPECT_DOUBLE_EQ(Accelerometer::shared().updateInterval(), 0.04);
    // Two runs at the 0.04 s interval deliver the two configured samples in order.
    run(0.04);
    run(0.04);
    EXPECT_EQ(watched(page), (nlohmann::json{{0.5, -0.25, -1}, {0.125, 1.5, 0}}));

    page.script.evaluate("navigator.accelerometer.clearWatch(watch);");
    page.deliverSent();
    EXPECT_FALSE(pluginOf(page)->holdsAccelerometer());
    // After clearWatch, 0.4 s more adds nothing: the count stays at 2.
    run(0.4);
    EXPECT_EQ(watched(page).size(), 2u);
}

// The container's own accelerometer command and this plugin take the samples from each other:
// the last to start receives them, and a stop lets go only of what it still holds.
TEST_F(PGAccelerometerTest, TheLastToStartReceivesTheSamples) {
    PhoneGapPage page;
    page.script.evaluate("var samples = []; navigator.accelerometer._onAccelUpdate = "
                         "function (x, y, z) { samples.push({ x: x, y: y, z: z }); };");
    const auto plugin = pluginOf(page);
    auto device = std::make_shared<VantoroAccelerometer>();
    device->initWithWebView(page.view);

    plugin->start({}, frequency(100));
    device->start({}, frequency(100));
    EXPECT_TRUE(device->isRunning());
    // The command started last, so it holds the accelerometer, and the page's samples stay empty
    // through run(0.1).
    EXPECT_FALSE(plugin->holdsAccelerometer());

    run(0.1);
    EXPECT_EQ(watched(page).size(), 0u);

    // Starting again takes the accelerometer back and applies the new 200 ms interval.
    plugin->start({}, frequency(200));
    EXPECT_TRUE(plugin->holdsAccelerometer());
    EXPECT_DOUBLE_EQ(Accelerometer::shared().updateInterval(), 0.2);
    run(0.2);
    EXPECT_EQ(watched(page).size(), 1u);

    device->stop({}, {});  // not holding: the plugin keeps receiving
    EXPECT_TRUE(plugin->holdsAccelerometer());

    device->start({}, frequency(100));
    plugin->stop({}, {});  // not holding: the command keeps receiving
    EXPECT_TRUE(device->isRunning());
    device->stop({}, {});
}

}  // namespace
