/*
 * Tests for LocationManager's heading reports, driven through the "device.heading" setting and the
 * run loop, plus the free functions accuracyForMetres and degreesBetween. Recorder keeps each
 * heading and failure code and answers the calibration question from a flag. The fixture's heading
 * helper writes the setting and runs posted work, so each edit has reached the manager before the
 * next line checks the recorder. Headings set before startUpdatingHeading are reported when it is
 * called.
 */
#include "platform/device/LocationManager.h"

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "testkit/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

using platform::Settings;
using platform::device::Heading;
using platform::device::LocationAccuracy;
using platform::device::LocationManager;

namespace {

// Records what the manager tells; answers the calibration question as asked.
struct Recorder : platform::device::LocationManagerDelegate {
    // Location updates are ignored; only headings and failures are checked here.
    void didUpdateLocation(const platform::device::Location&) override {}
    void didUpdateHeading(const Heading& heading) override { headings.push_back(heading); }
    void didFail(int code, const std::string&) override { failures.push_back(code); }
    bool shouldDisplayHeadingCalibration() override { return wantsCalibration; }

    std::vector<Heading> headings;
    std::vector<int> failures;
    bool wantsCalibration = false;
};

class LocationManagerTest : public ::testing::Test {
protected:
    // Turns the virtual clock on so advance(0) runs posted work without waiting; the destructor
    // clears the settings.
    LocationManagerTest() { platform::RunLoop::useVirtualClock(true); }
    ~LocationManagerTest() override { Settings::shared().replace({}); }

    // Edits reach the manager through the run loop.
    static void heading(nlohmann::json value) {
        // The value is a plain number or an object with magneticHeading and optional fields.
        Settings::shared().replace({{"device.heading", std::move(value)}});
        platform::RunLoop::advance(0);
    }

    std::vector<double> magneticHeadings() const {
        std::vector<double> values;
        for (const auto& heading : recorder.headings) values.push_back(heading.magneticHeading);
        return values;
    }

    Recorder recorder;
    // Declared after recorder so the recorder exists before the manager is built with a reference
    // to it.
    LocationManager manager{recorder};
};

TEST(LocationAccuracyTest, TheFinestAccuracyNotFinerThanAsked) {
    // Bands: below 10 metres, negatives included, gives Best; 10 to 99 ten metres; 100 to 999 a
    // hundred; 2999 a kilometre; 3000 three kilometres.
    const std::vector<std::pair<int, LocationAccuracy>> cases = {
        {-5, LocationAccuracy::Best},           {9, LocationAccuracy::Best},
        {10, LocationAccuracy::NearestTenMeters}, {99, LocationAccuracy::NearestTenMeters},
        {100, LocationAccuracy::HundredMeters}, {999, LocationAccuracy::HundredMeters},
        {2999, LocationAccuracy::Kilometer},    {3000, LocationAccuracy::ThreeKilometers}};
    for (const auto& [metres, accuracy] : cases) {
        EXPECT_EQ(platform::device::accuracyForMetres(metres), accuracy) << metres;
    }
}

TEST(DegreesBetweenTest, TakesTheShorterWayRound) {
    // The gap is unsigned and takes the shorter arc: from 359.5 to 0.25 is 0.75 across north
    // either way round, and the largest gap is 180.
    EXPECT_DOUBLE_EQ(platform::device::degreesBetween(10, 30), 20);
    EXPECT_DOUBLE_EQ(platform::device::degreesBetween(359.5, 0.25), 0.75);
    EXPECT_DOUBLE_EQ(platform::device::degreesBetween(0.25, 359.5), 0.75);
    EXPECT_DOUBLE_EQ(platform::device::degreesBetween(90, 270), 180);
}

TEST_F(LocationManagerTest, TheRawFieldComesFromTheSettingsAndIsZeroWhereNotGiven) {
    // Set before starting, so the start itself reports this heading.
    heading({{"magneticHeading", 12.5}, {"x", -20.125}, {"y", 4}, {"z", -41.5}});
    manager.startUpdatingHeading();
    ASSERT_EQ(recorder.headings.size(), 1u);
    EXPECT_EQ(recorder.headings[0].x, -20.125);
    EXPECT_EQ(recorder.headings[0].y, 4);
    EXPECT_EQ(recorder.headings[0].z, -41.5);
    EXPECT_EQ(recorder.headings[0].trueHeading, 12.5) << "true follows magnetic where not given";

    // A plain number sets only the magnetic heading; the raw field goes back to zero.
    heading(30);
    ASSERT_EQ(recorder.headings.size(), 2u);
    EXPECT_EQ(recorder.headings[1].x, 0);
    EXPECT_EQ(recorder.headings[1].z, 0);
}

TEST_F(LocationManagerTest, WithoutAFilterEveryEditIsReported) {
    heading(10);
    manager.startUpdatingHeading();
    // An edit that changes only x at the same heading is still reported, as is a change of 0.05
    // degrees.
    heading({{"magneticHeading", 10}, {"x", 1}});
    heading(10.05);
    EXPECT_EQ(magneticHeadings(), (std::vector<double>{10, 10, 10.05}));
}

// Small turns add up until they pass the filter, also across north.
TEST_F(LocationManagerTest, TheHeadingFilterSkipsTurnsSmallerThanItself) {
    // Worked through: 359.75 is reported on start; 359.9 is 0.15 and 0.1 is 0.35 from it, both
    // skipped; 0.25 is exactly 0.5, reported; 1.0 is 0.75 from 0.25, reported.
    manager.setHeadingFilter(0.5);
    heading(359.75);
    manager.startUpdatingHeading();
    for (double degrees : {359.9, 0.1, 0.25, 1.0}) heading(degrees);
    EXPECT_EQ(magneticHeadings(), (std::vector<double>{359.75, 0.25, 1.0}));

    // Stopping and starting again reports the unchanged heading, giving a fourth entry.
    manager.stopUpdatingHeading();
    manager.startUpdatingHeading();
    EXPECT_EQ(recorder.headings.size(), 4u) << "a new start reports the heading again";
}

TEST_F(LocationManagerTest, AnUncalibratedCompassAsksTheDelegateToCalibrate) {
    testkit::LogCapture log;
    const char* wish = "The compass needs calibrating";
    // A headingAccuracy of -1 marks the compass as uncalibrated; the wish is logged only when the
    // delegate's answer is true.
    heading({{"magneticHeading", 5}, {"headingAccuracy", -1}});
    manager.startUpdatingHeading();
    EXPECT_FALSE(log.contains(wish)) << "this delegate does not want it";

    recorder.wantsCalibration = true;
    heading({{"magneticHeading", 6}, {"headingAccuracy", -1}});
    EXPECT_TRUE(log.contains(wish));
    EXPECT_EQ(recorder.headings.size(), 2u) << "the heading is reported all the same";
}

}  // namespace
