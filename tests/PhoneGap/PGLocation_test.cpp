/*
 * Checks the geolocation and compass plugin through a simulated page. The fixture pins the wall
 * clock and defines page callbacks that collect positions, headings and failures. settings() sets
 * the simulated device readings, and call() runs page script, then hands what it sent to the
 * container. Tests then read the page's arrays and the plugin's location manager to see what
 * reached the page and what the manager was left doing. The clock is pinned before any report
 * carries a timestamp, and the settings are cleared in TearDown so that no device reading leaks
 * into the next test.
 */
#include "PhoneGap/PGLocation.h"
#include "PhoneGapPage.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/WallClock.h"
#include "testkit/CommaLocale.h"

#include <string>
#include <utility>
#include <vector>

using nlohmann::json;
using platform::device::LocationAccuracy;

namespace {

const json kHere = {{"latitude", 52.5},  {"longitude", -13.25},         {"altitude", 34.126},
                    {"course", 90.5},    {"speed", 1.25},               {"horizontalAccuracy", 10},
                    {"verticalAccuracy", 15.75}};
// The page receives these heading readings under the same names, with only a timestamp added, as
// the first test expects.
const json kNorthish = {{"magneticHeading", 3.5}, {"trueHeading", 4.25}, {"headingAccuracy", 2},
                        {"x", -20.125}, {"y", 4.5}, {"z", -41.75}};
// A moment in January 2012, as seconds since 2001 (the wall clock's reference date), and the
// same in milliseconds since 1970.
constexpr double kJan2012 = 347500800.75;
// Adding the 978307200 seconds between 1970 and 2001 to kJan2012 gives 1325808000.75 s, and that
// times 1000 is this value. Reports must carry it exactly, fraction included.
constexpr double kJan2012Milliseconds = 1325808000750.0;
// Text with both quotes and a line break, as a platform message might hold.
const std::string kAwkward = "can't say \"where\"\nnow";

// Every test gets a fresh PhoneGapPage member, so neither the page's state nor the plugin instance
// found through it carries over between tests.
class PGLocationTest : public PhoneGapTest {
protected:
    PGLocationTest() {
        // The clock is pinned before any call so that every report's timestamp is
        // kJan2012Milliseconds.
        platform::WallClock::setForTests(kJan2012);
        // Each callback only appends its argument, so tests compare whole arrays and also see when
        // nothing, or more than one report, arrived.
        EXPECT_FALSE(page.script
                         .evaluate("var positions = [], headings = [], failures = [], headingFailures = [];"
                                   "function position(p) { positions.push(p); }"
                                   "function fail(e) { failures.push(e); }"
                                   "function heading(h) { headings.push(h); }"
                                   "function headingFail(e) { headingFailures.push(e); }")
                         .threw);
    }

    void TearDown() override {
        platform::WallClock::releaseForTests();
        // The settings are shared, so clearing them removes the simulated devices; otherwise a
        // later test that sets no location would still see one.
        platform::Settings::shared().replace({});
        PhoneGapTest::TearDown();
    }

    // Sets the simulated devices, then runs what they told the page.
    void settings(json values) {
        platform::Settings::shared().replace(std::move(values));
        // Delivering right after the change makes the reports caused by the edit reach the page
        // callbacks before the test reads them.
        page.deliverSent();
    }

    // Runs the page's call and hands what it sent to the container.
    void call(const std::string& script) {
        const auto result = page.script.evaluate(script);
        // An ASSERT in a helper returns only from the helper, so the test goes on after a throwing
        // script; the streamed text shows the script's error.
        ASSERT_FALSE(result.threw) << result.text;
        page.deliverSent();
    }

    PGLocation& plugin() {
        // The plugin is looked up by its service name on each use, so it is the instance the web
        // view actually dispatches to.
        auto found = std::dynamic_pointer_cast<PGLocation>(page.view->findCommand(PGLocation::kServiceName));
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // Wraps the JSON options the way startLocation receives them, with the second member
    // default-constructed.
    static Options options(json values) { return Options{std::move(values), {}}; }

    PhoneGapPage page;
};

TEST_F(PGLocationTest, ThePositionAndTheHeadingReachThePageExactlyInAnyLocale) {
    // Under a comma-decimal locale, the exact matches below hold only if the plugin's number text
    // does not follow the process locale.
    testkit::CommaLocale comma;
    settings({{"device.location", kHere}, {"device.heading", kNorthish}});
    call("var watch = navigator.geolocation.watchPosition(position, fail, {});"
         "navigator.compass.watchHeading(heading, headingFail, { frequency: 100 });");
    // The device fields are renamed for the page: course becomes heading, horizontalAccuracy
    // becomes accuracy and verticalAccuracy becomes altitudeAccuracy.
    EXPECT_EQ(page.value("positions"), json::array({{{"timestamp", kJan2012Milliseconds},
                                                     {"coords",
                                                      {{"latitude", 52.5},
                                                       {"longitude", -13.25},
                                                       {"altitude", 34.13},
                                                       {"heading", 90.5},
                                                       {"speed", 1.25},
                                                       {"accuracy", 10},
                                                       {"altitudeAccuracy", 15.75}}}}}));
    EXPECT_EQ(page.value("headings"), json::array({{{"timestamp", kJan2012Milliseconds},
                                                    {"magneticHeading", 3.5},
                                                    {"trueHeading", 4.25},
                                                    {"headingAccuracy", 2},
                                                    {"x", -20.125},
                                                    {"y", 4.5},
                                                    {"z", -41.75}}}));
    EXPECT_EQ(page.value("failures"), json::array());

    // A later reader has the current position at once.
    call("var now = []; navigator.geolocation.getCurrentPosition(function (p) { now.push(p.coords.latitude); });");
    // advance(0) runs what the page script has due now; the check relies on the answer having
    // arrived by then.
    page.script.advance(0);
    EXPECT_EQ(page.value("now"), json::array({52.5}));

    // Clearing the position watch stops only the location updates; the compass watch keeps the
    // heading running.
    call("navigator.geolocation.clearWatch(watch);");
    EXPECT_FALSE(plugin().manager().isUpdatingLocation());
    EXPECT_TRUE(plugin().manager().isUpdatingHeading());
}

TEST_F(PGLocationTest, AnEditMovesTheWatchAndTheCompassIgnoresTurnsBelowAFifthOfADegree) {
    settings({{"device.location", kHere}, {"device.heading", 100}});
    call("navigator.geolocation.watchPosition(function (p) { positions.push(p.coords.latitude); }, fail);"
         "navigator.compass.watchHeading(function (h) { headings.push(h.magneticHeading); }, headingFail);");
    // The location changes, so -33.75 is reported once; the heading 100.1 is dropped.
    settings({{"device.location", {{"latitude", -33.75}, {"longitude", 151.125}}}, {"device.heading", 100.1}});
    // The same location again adds no position, while 100.3 is reported, which fits the 0.2
    // heading filter checked below.
    settings({{"device.location", {{"latitude", -33.75}, {"longitude", 151.125}}}, {"device.heading", 100.3}});
    EXPECT_EQ(page.value("positions"), json::array({52.5, -33.75}));
    EXPECT_EQ(page.value("headings"), json::array({100, 100.3}));
    EXPECT_DOUBLE_EQ(plugin().manager().headingFilter(), 0.2);
}

TEST_F(PGLocationTest, TheDesiredAccuracyInMetresPicksTheManagersAccuracy) {
    settings({{"device.location", kHere}});
    // Each pair sits at a boundary. 9 and 10 straddle Best and NearestTenMeters, and 2999 and 3000
    // straddle Kilometer and ThreeKilometers, so a shifted threshold fails a case.
    const std::vector<std::pair<int, LocationAccuracy>> cases = {{9, LocationAccuracy::Best},
                                                                 {10, LocationAccuracy::NearestTenMeters},
                                                                 {999, LocationAccuracy::HundredMeters},
                                                                 {2999, LocationAccuracy::Kilometer},
                                                                 {3000, LocationAccuracy::ThreeKilometers}};
    for (const auto& [metres, accuracy] : cases) {
        // The distance filter is set to half the metres, for example 4.5 for 9, so each case
        // checks it separately from the accuracy.
        plugin().startLocation({}, options({{"desiredAccuracy", metres}, {"distanceFilter", metres / 2.0}}));
        EXPECT_EQ(plugin().manager().desiredAccuracy(), accuracy) << metres;
        EXPECT_EQ(plugin().manager().distanceFilter(), metres / 2.0) << metres;
    }
    // Options without desiredAccuracy leave the manager's last value, ThreeKilometers from the
    // 3000 case.
    plugin().startLocation({}, options(json::object()));
    EXPECT_EQ(plugin().manager().desiredAccuracy(), LocationAccuracy::ThreeKilometers) << "kept without the option";
}

TEST_F(PGLocationTest, WithoutAPositionThePageIsToldAndOnlyAForcedPromptStartsAllTheSame) {
    // No device.location is set, so the call fails with code 1 and location is not started.
    call("navigator.geolocation.getCurrentPosition(position, fail);");
    EXPECT_EQ(page.value("failures"), json::array({{{"code", 1}, {"message", "Location Services Not Enabled"}}}));
    EXPECT_FALSE(plugin().isLocationStarted());

    // Forced, the start goes ahead without the services-off error; it finds no position.
    call("failures = []; navigator.geolocation.watchPosition(position, fail, { forcePrompt: true });");
    // Mapping the failures to their codes compares only the codes; the message of the forced
    // start's failure is left unchecked.
    const auto failures = page.value("failures.map(function (e) { return e.code; })");
    EXPECT_EQ(failures, json::array({0})) << "only the failure of the forced start itself";
    EXPECT_FALSE(plugin().isLocationStarted());
    EXPECT_FALSE(plugin().manager().isUpdatingLocation());
    EXPECT_EQ(page.value("positions"), json::array());
}

// Codes the page's PositionError knows pass; others become 0; a heading failure goes to the
// compass. Every failure stops the location updates.
TEST_F(PGLocationTest, FailuresAreFoldedAndStopTheLocationUpdates) {
    settings({{"device.location", kHere}});
    call("navigator.geolocation.watchPosition(position, fail); navigator.compass.watchHeading(heading, headingFail);");
    // code is what the platform passes to didFail, pageCode is what the page should receive, and
    // compass says whether the heading's failure callback gets it instead.
    struct Case {
        int code;
        int pageCode;
        bool compass;
    };
    // Codes 0 and 2 pass through, 5 becomes 0, and 3 goes to the compass as a bare message string,
    // as the expectations below show.
    const Case cases[] = {{0, 0, false}, {2, 2, false}, {5, 0, false}, {3, 0, true}};
    for (const auto& c : cases) {
        // Each case restarts the location updates first, because the previous failure stopped
        // them.
        plugin().startLocation({}, options(json::object()));
        ASSERT_TRUE(plugin().isLocationStarted());
        call("failures = []; headingFailures = [];");
        // The quotes and line break in kAwkward must survive being written into page script for
        // the message to compare equal.
        plugin().didFail(c.code, kAwkward);
        // didFail is called directly, so what it sent reaches the page only when it is delivered
        // here.
        page.deliverSent();
        const json positionError = {{"code", c.pageCode}, {"message", kAwkward}};
        EXPECT_EQ(page.value("failures"), c.compass ? json::array() : json::array({positionError})) << c.code;
        EXPECT_EQ(page.value("headingFailures"), c.compass ? json::array({kAwkward}) : json::array()) << c.code;
        EXPECT_FALSE(plugin().isLocationStarted()) << c.code;
        EXPECT_FALSE(plugin().manager().isUpdatingLocation()) << c.code;
    }
}

TEST_F(PGLocationTest, WithoutAHeadingTheCompassStartsNothingAndStaysSilent) {
    settings({{"device.location", kHere}});
    // No device.heading is set, so the compass call neither starts heading updates nor answers
    // either callback.
    call("navigator.compass.getCurrentHeading(heading, headingFail);");
    EXPECT_FALSE(plugin().manager().isUpdatingHeading());
    EXPECT_FALSE(plugin().hasHeadingSupport());
    // Advancing the page by a second gives any timer-based answer time to run, so empty arrays
    // mean none was scheduled.
    page.script.advance(1000);
    EXPECT_EQ(page.value("headings"), json::array());
    EXPECT_EQ(page.value("headingFailures"), json::array());
    // Heading calibration is still allowed to display even though no heading exists.
    EXPECT_TRUE(plugin().shouldDisplayHeadingCalibration());
}

}  // namespace
