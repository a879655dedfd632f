// The accelerometer and geolocation names of the PhoneGap 1.x page interface, and the objects
// the plugins' readings become.
#include "PageInterface.h"

using nlohmann::json;

namespace {

// Adds nothing to PageInterfaceTest. It only groups the sensor checks.
class PageSensorsTest : public PageInterfaceTest {};

TEST_F(PageSensorsTest, TheDocumentedFunctionsAndConstants) {
    // Each name must exist in the page as a function.
    expectFunctions({"navigator.accelerometer.getCurrentAcceleration", "navigator.accelerometer.watchAcceleration",
                     "navigator.accelerometer.clearWatch", "navigator.geolocation.getCurrentPosition",
                     "navigator.geolocation.watchPosition", "navigator.geolocation.clearWatch"});
    expectValues({
        {"[PositionError.PERMISSION_DENIED, PositionError.POSITION_UNAVAILABLE, PositionError.TIMEOUT]", {1, 2, 3}},
    });
}

// A page makes these itself, as a stand-in source or to compare with.
TEST_F(PageSensorsTest, ConstructorsGiveTheDocumentedFields) {
    // before is read first, so timestamps the constructors fill in themselves can be checked as no
    // earlier than it.
    runInPage(R"JS(var before = new Date().getTime();
             var a = new Acceleration(0.5, -1, 9.75);
             var c = new Coordinates(48.1, 11.5, 520, 5, 90, 1.5, 3);
             var p = new Position(c, 1300000000000);)JS");
    expectValues({
        {"[a.x, a.y, a.z, a.timestamp >= before]", {0.5, -1, 9.75, true}},
        {"c", {{"latitude", 48.1}, {"longitude", 11.5}, {"altitude", 520}, {"accuracy", 5}, {"heading", 90},
               {"speed", 1.5}, {"altitudeAccuracy", 3}}},
        {"new Coordinates(1, 2).altitudeAccuracy", nullptr},
        {"[p.coords === c, p.timestamp]", {true, 1300000000000}},
        {"new Position(c).timestamp >= before", true},
        {"new PositionError(PositionError.TIMEOUT, 'late')", {{"code", 3}, {"message", "late"}}},
        {"new PositionError()", {{"code", nullptr}, {"message", ""}}},
    });
}

TEST_F(PageSensorsTest, ReadingsArriveAsTheInterfaceObjects) {
    // Each watch pushes its results in order onto one shared list. So the expected list reads as:
    // the acceleration first, then the position, then the error.
    runInPage(R"JS(var heard = [];
             navigator.accelerometer.watchAcceleration(function (a) { heard.push(a instanceof Acceleration, a.z); });
             navigator.geolocation.watchPosition(function (p) {
                 heard.push(p instanceof Position, p.coords instanceof Coordinates, p.coords.latitude, p.timestamp);
             }, function (e) { heard.push(e instanceof PositionError, e.code, e.message); });)JS");
    // The commands the watches sent are collected and not checked. Only the callbacks matter here.
    allSent();
    // The plugin's update passes x, y and z in that order. a.z is therefore -1, the third value.
    runInPage("navigator.accelerometer._onAccelUpdate(0.000000,0.500000,-1.000000);");
    // The plain object from the plugin must arrive as a Position holding Coordinates, with
    // latitude 48.125 and the timestamp unchanged.
    runInPage("navigator.geolocation.setLocation({ timestamp: 1300000000000, coords: { latitude: 48.125000, longitude: 11.5, "
        "altitude: 1.00, heading: 2.00, speed: 3.00, accuracy: 4.00, altitudeAccuracy: 5.00 } });");
    // The error reaches the error callback of watchPosition as a PositionError with code 1 and
    // this message.
    runInPage("navigator.geolocation.setError({ 'code': 1, 'message': 'Location Services Not Enabled' });");
    EXPECT_EQ(page.value("heard"), json::parse(R"([true, -1, true, true, 48.125, 1300000000000,
                                                   true, 1, "Location Services Not Enabled"])"));
}

}  // namespace
