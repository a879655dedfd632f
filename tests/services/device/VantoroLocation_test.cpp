/*
 * Tests VantoroLocation against simulated positions and headings held in the shared Settings under
 * device.location and device.heading. The fixture's settings() replaces those values and runs
 * pending scripts, so each edit reaches the page within the same step. The wall clock is pinned in
 * the constructor and released in the destructor, which fixes every timestamp. Results are read
 * from the page with vantoro(path), and the command's manager is checked for distance filter,
 * accuracy and running state.
 */
#include "services/device/VantoroLocation.h"

#include "platform/runtime/WallClock.h"
#include "services/ServicePage.h"
#include "testkit/CommaLocale.h"
#include "testkit/PageScriptPage.h"

#include <gtest/gtest.h>

using platform::device::LocationAccuracy;

namespace {

// course reaches the page as heading, and the two accuracies go into one accuracy object.
// altitudeAccuracy stays null.
const nlohmann::json kHere = {{"latitude", 52.5}, {"longitude", 13.25}, {"altitude", 34.5}, {"course", 90.5},
                              {"speed", 1.25}, {"horizontalAccuracy", 10}, {"verticalAccuracy", 15}};
// A moment in January 2012, as seconds since 2001 (the wall clock's reference date).
constexpr double kJan2012 = 347500800.0;

class VantoroLocationTest : public ServicePage<VantoroLocation> {
protected:
    // The extra 0.75 s never shows: the expected timestamps below are whole sums.
    VantoroLocationTest() { platform::WallClock::setForTests(kJan2012 + 0.75); }
    ~VantoroLocationTest() override { platform::WallClock::releaseForTests(); }

    void settings(nlohmann::json values) {
        platform::Settings::shared().replace(std::move(values));
        runScripts();
    }
    // The JSON values fill the first field of Options and the second is left empty.
    Options options(nlohmann::json values) { return Options{std::move(values), {}}; }
};

// Under a decimal-comma locale the coordinates still reach the page unchanged. The string "120"
// for desiredAccuracy maps to HundredMeters, and the distance filter keeps 25.5.
TEST_F(VantoroLocationTest, ThePositionReachesThePageInAnyLocale) {
    testkit::CommaLocale comma;
    settings({{"device.location", kHere}});
    command->startLocation({}, options({{"distanceFilter", 25.5}, {"desiredAccuracy", "120"}}));
    runScripts();
    EXPECT_EQ(vantoro("geolocation.location"),
              (nlohmann::json{{"timestamp", 978307200 + 347500800},
                              {"coords",
                               {{"latitude", 52.5},
                                {"longitude", 13.25},
                                {"altitude", 34.5},
                                {"heading", 90.5},
                                {"speed", 1.25},
                                {"accuracy", {{"horizontal", 10}, {"vertical", 15}}},
                                {"altitudeAccuracy", nullptr}}}}));
    EXPECT_EQ(command->manager().distanceFilter(), 25.5);
    EXPECT_EQ(command->manager().desiredAccuracy(), LocationAccuracy::HundredMeters);
}

// A start while already running posts nothing and keeps the first options. The accuracy of 5 stays
// at Best and the filter stays at 5.
TEST_F(VantoroLocationTest, ASecondStartChangesNothing) {
    settings({{"device.location", kHere}});
    command->startLocation({}, options({{"distanceFilter", 5}, {"desiredAccuracy", 5}}));
    EXPECT_EQ(newScripts(), 1u);
    command->startLocation({}, options({{"distanceFilter", 500}, {"desiredAccuracy", 5000}}));
    EXPECT_EQ(newScripts(), 0u);
    EXPECT_EQ(command->manager().distanceFilter(), 5);
    EXPECT_EQ(command->manager().desiredAccuracy(), LocationAccuracy::Best);
}

// With no position set, the start leaves the manager stopped and the distance filter at -1.
TEST_F(VantoroLocationTest, WithoutAPositionNothingStarts) {
    command->startLocation({}, options({{"distanceFilter", 5}}));
    EXPECT_FALSE(command->manager().isUpdatingLocation());
    EXPECT_EQ(command->manager().distanceFilter(), -1);
    // Once a position is set, a start works: the first one never counted.
    settings({{"device.location", kHere}});
    command->startLocation({}, {});
    EXPECT_EQ(newScripts(), 1u);
}

// An edit while running pushes the new position at once, and a position without course gives
// heading -1. After stopLocation, edits no longer reach the page.
TEST_F(VantoroLocationTest, AnEditOfTheSettingsMovesTheDeviceAndAStopEndsTheReports) {
    settings({{"device.location", kHere}});
    command->startLocation({}, {});
    runScripts();
    settings({{"device.location", {{"latitude", -33.75}, {"longitude", 151.125}}}});
    EXPECT_EQ(vantoro("geolocation.location.coords.latitude"), -33.75);
    EXPECT_EQ(vantoro("geolocation.location.coords.heading"), -1) << "no course";

    command->stopLocation({}, {});
    settings({{"device.location", kHere}});
    EXPECT_EQ(vantoro("geolocation.location.coords.latitude"), -33.75);
}

// The list is replayed one point per second. The second point is below the 100 m filter and is
// skipped, so the next report after one second is the third point.
TEST_F(VantoroLocationTest, ARouteIsReplayedStepByStepAndTheDistanceFilterSkipsSmallMoves) {
    // About 11 m, then 1.1 km north of the start.
    settings({{"device.location",
               {{{"latitude", 10.0}, {"longitude", 0.0}},
                {{"latitude", 10.0001}, {"longitude", 0.0}},
                {{"latitude", 10.01}, {"longitude", 0.0}}}}});
    command->startLocation({}, options({{"distanceFilter", 100}}));
    runScripts();
    EXPECT_EQ(vantoro("geolocation.location.coords.latitude"), 10.0);
    EXPECT_EQ(newScripts(1.0), 0u) << "11 m is below the filter";
    runScripts(1.0);
    EXPECT_EQ(vantoro("geolocation.location.coords.latitude"), 10.01);
}

// After stopHeading, a later heading edit leaves the page's last reading in place.
TEST_F(VantoroLocationTest, TheHeadingReachesTheCompass) {
    settings({{"device.heading", {{"magneticHeading", 270.5}, {"trueHeading", 272.25}, {"headingAccuracy", 3}}}});
    command->startHeading({}, {});
    runScripts();
    EXPECT_EQ(vantoro("compass.heading"), (nlohmann::json{{"timestamp", 978307200 + 347500800},
                                                          {"magneticHeading", 270.5},
                                                          {"trueHeading", 272.25},
                                                          {"headingAccuracy", 3}}));
    command->stopHeading({}, {});
    settings({{"device.heading", 10}});
    EXPECT_EQ(vantoro("compass.heading.magneticHeading"), 270.5);
}

// Location settings alone do not start the compass, and they report no compass error either.
TEST_F(VantoroLocationTest, WithoutAHeadingTheHeadingCallsDoNothing) {
    settings({{"device.location", kHere}});
    command->startHeading({}, {});
    command->stopHeading({}, {});
    EXPECT_FALSE(command->manager().isUpdatingHeading());
    EXPECT_EQ(newScripts(), 0u);
    EXPECT_EQ(vantoro("compass.error"), nullptr);
}

// Code 3 goes to compass.error and code 1 to geolocation.error, each with its description passed
// through unchanged.
TEST_F(VantoroLocationTest, FailuresGoToTheCompassOrTheGeolocationWithTheirDescription) {
    command->didFail(3, kHostile);
    command->didFail(1, "denied");
    runScripts();
    EXPECT_EQ(vantoro("compass.error"), kHostile);
    EXPECT_EQ(vantoro("geolocation.error"), "denied");
}

// Removing both settings while both updates run puts a string error on the geolocation side and on
// the compass side.
TEST_F(VantoroLocationTest, RemovingThePositionWhileRunningIsReportedAsAFailure) {
    settings({{"device.location", kHere}, {"device.heading", 5}});
    command->startLocation({}, {});
    command->startHeading({}, {});
    settings(nlohmann::json::object());
    EXPECT_TRUE(vantoro("geolocation.error").is_string());
    EXPECT_TRUE(vantoro("compass.error").is_string());
}

}  // namespace
