// The sensor, calendar and camera commands in the running container, called by a real page.
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/Accelerometer.h"
#include "platform/device/Calendar.h"
#include "platform/ui/GtkBackend.h"
#include "services/ProbedApplication.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/Screenshot.h"
#include "testkit/SolidPicture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

using tolbin::test::pumpUntil;

namespace {

// Every sample the container sets is recorded; after four the page stops the accelerometer.
constexpr const char* kAccelerometerPage = R"JS(
    var seen = [];
    Object.defineProperty(Vantoro, '_accel', { set: function (a) {
        seen.push([a.x, a.y, a.z, a.isCanvas]);
        if (seen.length === 4) {
            Vantoro.exec('VantoroAccelerometer', 'stop');
            report('samples', seen.slice(0, 4));
        }
    }, get: function () { return seen[seen.length - 1]; } });
    Vantoro.exec('VantoroAccelerometer', 'start', [], { frequency: '40' });
)JS";

// Reports each new latitude.
constexpr const char* kLocationPage = R"JS(
    var last = null;
    Vantoro.exec('VantoroLocation', 'startLocation', [], { distanceFilter: 0, desiredAccuracy: 10 });
    (function watch() {
        var here = Vantoro.geolocation.location;
        if (here && here.coords.latitude !== last) {
            last = here.coords.latitude;
            report('latitude', last);
        }
        setTimeout(watch, 20);
    })();
)JS";

// The second add is sent only after the first answer, so "added1" and "added2" arrive in order;
// the second has a start date in a different form from the end date.
constexpr const char* kCalendarPage = R"JS(
    var answers = 0;
    document.addEventListener('vantoro.calendar.event.add', function (e) {
        report('added' + (++answers), e.success);
        if (answers === 1) Vantoro.exec('VantoroCalendar', 'addEvent', ['Broken', '2012-01-05', 'Jan 06, 2012']);
    });
    Vantoro.exec('VantoroCalendar', 'addEvent', ['Launch, party; all\nday', 'Jan 05, 2012', 'Jan 06, 2012']);
)JS";

// Turns the camera on and reports at once; the picture is checked on screen.
constexpr const char* kCameraPage = R"JS(
    Vantoro.exec('VantoroDisplay', 'startAR');
    report('ar', true);
)JS";

using SensorsE2E = ProbedApplication;

TEST_F(SensorsE2E, ScriptedSamplesReachThePageUntilItStops) {
    // Two samples are set, and the page expects four, so they are replayed in turn: the first, the
    // second, then both again.
    settings({{"device.accelerometer", {{0.5, -0.25, -1}, {0.125, 1.5, 0}}}});
    run(kAccelerometerPage);
    const auto samples = waitFor("samples");
    EXPECT_EQ(samples, nlohmann::json::parse("[[0.5,-0.25,-1,false],[0.125,1.5,0,false],"
                                             "[0.5,-0.25,-1,false],[0.125,1.5,0,false]]"));
    // The page's frequency of '40' becomes an update interval of 0.04.
    EXPECT_DOUBLE_EQ(platform::device::Accelerometer::shared().updateInterval(), 0.04);
    // The stop reaches the accelerometer after the page's report, so the cleared delegate is
    // waited for.
    EXPECT_TRUE(pumpUntil([] { return platform::device::Accelerometer::shared().delegate() == nullptr; }))
        << "the page's stop left the samples running";
}

TEST_F(SensorsE2E, ThePositionComesFromTheSettingsAndFollowsAnEditOfTheFile) {
    settings({{"device.location", {{"latitude", 48.125}, {"longitude", 11.5}}}});
    run(kLocationPage);
    EXPECT_EQ(waitFor("latitude"), 48.125);
    // Edited while the container runs, as a user would.
    ASSERT_TRUE(platform::Files::writeAtomic(settingsFile,
                                             R"({"device.location":{"latitude":-12.5,"longitude":130.75}})"));
    // The predicate skips reports that still carry the old latitude.
    EXPECT_EQ(waitFor("latitude", [](const nlohmann::json& value) { return value != 48.125; }), -12.5);
}

TEST_F(SensorsE2E, AnEventIsAddedToTheCalendarAndABadDateChangesNothing) {
    run(kCalendarPage);
    EXPECT_EQ(waitFor("added1"), true);
    const auto file = platform::device::Calendar::defaultCalendarFile();
    const auto saved = platform::Files::readFile(file).value_or("");
    // In the saved summary the comma, the semicolon and the newline are each written with a
    // backslash.
    EXPECT_NE(saved.find("SUMMARY:Launch\\, party\\; all\\nday"), std::string::npos) << saved;
    EXPECT_EQ(waitFor("added2"), false);
    // The failed add leaves the file byte for byte as it was.
    EXPECT_EQ(platform::Files::readFile(file).value_or(""), saved);
}

TEST_F(SensorsE2E, TheCameraPictureShowsBehindThePageUntilItStops) {
    // A camera that sees nothing but green.
    const auto green = documents.root() / "green.png";
    ASSERT_TRUE(testkit::writeSolidPicture(green, 0, 1, 0, 64, 48));
    settings({{"device.camera.images", {green.string()}}});

    run(kCameraPage);
    ASSERT_EQ(waitFor("ar"), true);
    const auto webView = VantoroViewController::masterViewController()->getWebView();
    GtkWidget* page = static_cast<platform::ui::GtkViewPeer*>(webView->peer())->widget();
    GtkWidget* toplevel = gtk_widget_get_toplevel(page);
    // The picture fills the width from the top, so a point near the page's top lies on it in
    // a window of any shape.
    int x = -1;
    int y = -1;
    // The middle of the page's width, 80 pixels down.
    ASSERT_TRUE(gtk_widget_translate_coordinates(page, toplevel, gtk_widget_get_allocated_width(page) / 2, 80, &x, &y));
    // Only a nearly pure green pixel counts, so the white page alone cannot pass.
    const auto isGreen = [](testkit::Rgb pixel) { return pixel.g > 240 && pixel.r < 16 && pixel.b < 16; };
    const auto png = testkit::artefactsFolder() / "camera-background.png";
    EXPECT_TRUE(testkit::pumpUntilShotShows(toplevel, png, x, y, isGreen)) << "no camera picture in " << png;

    // After the stop, any colour but green at the same point shows the picture has gone.
    webView->injectJS("Vantoro.exec('VantoroDisplay', 'stopAR');");
    EXPECT_TRUE(testkit::pumpUntilShotShows(toplevel, png, x, y,
                                                 [&](testkit::Rgb pixel) { return !isGreen(pixel); }))
        << "the camera picture stayed after the stop: " << png;
}

}  // namespace
