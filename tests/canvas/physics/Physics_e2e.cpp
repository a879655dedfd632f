// Physics in the running container: a shipped application's page loads a game into the canvas
// through the bridge, and the game builds its physics with the bundle's box2D.js.
#include "FallingBox.h"

#include "canvas/CanvasAppFixture.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"

#include <box2d/b2_body.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_polygon_shape.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

using tolbin::test::pumpUntil;

namespace {

// The page loads only the bridge script; once the load event fires it asks the canvas command to
// load game.js, which launch serves next to the page, so the game never runs before the page has
// loaded.
constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
window.addEventListener('load', function () { Vantoro.exec('VantoroCanvas', 'load', ['game.js']); });
</script></head><body></body></html>)HTML";

// The first test reads back each global this script leaves behind. `ready` is set last, so once it
// reads true every earlier line has run without throwing. The inputs match the C++ calls in the
// test, which makes exact comparison possible.
constexpr const char* kGame = R"JS(
var heading = new b2Vec2(3, 4);
var length = heading.Normalize();
var bounds = new b2AABB();
bounds.lowerBound = new b2Vec2(-2, -1);
bounds.upperBound.Set(6, 3);
var centre = bounds.GetCenter();
var body = new b2BodyDef();
body.type = 2;
body.position = new b2Vec2(1.25, 7);
body.userData = {name: 'crate'};
var crate = new b2PolygonShape();
crate.SetAsBox(0.5, 0.25, new b2Vec2(0.1, 0.2), 0.3);
var ground = new b2PolygonShape();
ground.SetAsEdge(new b2Vec2(-10, 0), new b2Vec2(10, 0));
var wheel = new b2CircleShape();
wheel.m_radius = 2.7;
var fixture = new b2FixtureDef();
fixture.shape = crate;
fixture.density = 1.5;
var ready = true;
)JS";

// Evaluates the expression in the canvas's own script context and converts the result to a double.
// A thrown exception, such as a ReferenceError for a global the game has not set yet, gives NaN
// instead. NaN equals no number, so an error fails an EXPECT_EQ and keeps a pumpUntil waiting
// rather than passing.
double number(const VividCanvas& canvas, const std::string& expression) {
    JSStringRef script = makeScriptString(expression);
    JSValueRef exception = nullptr;
    const JSValueRef value = JSEvaluateScript(canvas.ctx(), script, nullptr, nullptr, 0, &exception);
    JSStringRelease(script);
    return exception ? std::nan("") : JSValueToNumber(canvas.ctx(), value, nullptr);
}

using PhysicsE2E = CanvasAppTest;

// Each script value must equal, exactly, what C++ Box2D computes from the same inputs. The script
// therefore has to reproduce the float results bit for bit, not merely come close.
TEST_F(PhysicsE2E, AGameBuildsItsPhysicsValuesWithTheBundlesScript) {
    launch("physics", kPage, {{"game.js", kGame}});
    // The canvas may not exist yet when polling starts, so it is checked for null before anything
    // is evaluated in it.
    ASSERT_TRUE(pumpUntil([] {
        const auto canvas = VantoroCanvas::current();
        return canvas && number(*canvas, "ready === true ? 1 : 0") == 1;
    })) << "the game never ran in the canvas";
    const VividCanvas& canvas = *VantoroCanvas::current();
    // The expected value is taken as a float and then widened to double. A literal such as 1.5f or
    // 2.7f is therefore compared at float precision: for example, wheel.m_radius must equal
    // (double)2.7f, not 2.7.
    const auto expectNumber = [&](const std::string& expression, float expected) {
        EXPECT_EQ(number(canvas, expression), static_cast<double>(expected)) << expression;
    };

    // Normalize returns the old length, 5, and scales the vector in place to about (0.6, 0.8) in
    // float. The component checks come after it for that reason.
    b2Vec2 heading(3, 4);
    expectNumber("length", heading.Normalize());
    expectNumber("heading.x", heading.x);
    expectNumber("heading.y", heading.y);

    // With corners (-2, -1) and (6, 3), the centre is (2, 1). The box is valid because each upper
    // bound is at least its lower bound.
    b2AABB bounds;
    bounds.lowerBound.Set(-2, -1);
    bounds.upperBound.Set(6, 3);
    expectNumber("centre.x", bounds.GetCenter().x);
    expectNumber("centre.y", bounds.GetCenter().y);
    expectNumber("bounds.IsValid() ? 1 : 0", bounds.IsValid() ? 1 : 0);

    // The game writes a bare 2 for the type, and that must match b2_dynamicBody. The game never
    // sets inertiaScale, so this check reads the script's default.
    expectNumber("body.type", b2_dynamicBody);
    expectNumber("body.position.y", 7);
    expectNumber("body.inertiaScale", 1);

    // A half-size of 0.5 by 0.25, centred at (0.1, 0.2) and turned 0.3 radians, gives four
    // vertices. The C++ count is compared with the script's m_vertexCount, and then each vertex
    // and normal is compared by index.
    b2PolygonShape crate;
    crate.SetAsBox(0.5f, 0.25f, b2Vec2(0.1f, 0.2f), 0.3f);
    expectNumber("crate.m_vertexCount", static_cast<float>(crate.m_count));
    for (int i = 0; i < crate.m_count; ++i) {
        const std::string index = std::to_string(i);
        expectNumber("crate.m_vertices[" + index + "].x", crate.m_vertices[i].x);
        expectNumber("crate.m_vertices[" + index + "].y", crate.m_vertices[i].y);
        expectNumber("crate.m_normals[" + index + "].x", crate.m_normals[i].x);
        expectNumber("crate.m_normals[" + index + "].y", crate.m_normals[i].y);
    }
    expectNumber("crate.m_centroid.x", crate.m_centroid.x);
    expectNumber("crate.m_radius", crate.m_radius);
    // Reading the crate through fixture.shape shows that the fixture refers to the same shape,
    // with its vertices intact.
    expectNumber("fixture.shape.m_vertices[3].y", crate.m_vertices[3].y);
    expectNumber("fixture.density", 1.5f);

    // An edge from (-10, 0) to (10, 0) is expected to have two vertices and type 1, with its
    // normals pointing down and then up.
    expectNumber("ground.m_vertexCount", 2);
    expectNumber("ground.GetType()", 1);
    expectNumber("ground.m_normals[0].y", -1);
    expectNumber("ground.m_normals[1].y", 1);
    expectNumber("wheel.m_radius", 2.7f);
    expectNumber("wheel.GetRadius()", 2);
}

// The game drops the box on a frame timer, draws it and the ground on the screen canvas and
// tells the page of each contact; once it has stepped its frames it tells the page, which
// answers with the contacts it heard. The page is transparent, so the screen canvas shows.
constexpr int kFrames = 90;
// Where the game draws the world: pixels a metre, and the ground's top on the screen.
constexpr int kScale = 20;
// The draw function places the box's left edge at ORIGIN_X + (x - 1) * SCALE, which makes this the
// screen column of world x = 0.
constexpr int kOriginX = 160;
// The ground strip is drawn from this row down for 20 pixels. The box's bottom lands at GROUND_Y -
// (y - 1) * SCALE, so a box at y = 1 sits exactly on this row.
constexpr int kGroundY = 300;

// The page counts the boxcontact events the game sends. On boxstill it runs `var pageContacts = N`
// back in the canvas, and the test polls for that global to learn the game has finished. Here
// setFPS and show start the canvas's frames on screen.
constexpr const char* kDroppingPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script>
<style>html, body { background: transparent; margin: 0; }</style>
<script>
var contacts = 0;
document.addEventListener('boxcontact', function () { ++contacts; });
document.addEventListener('boxstill', function () {
    Vantoro.exec('VantoroCanvas', 'execute', ['var pageContacts = ' + contacts + ';']);
});
window.addEventListener('load', function () {
    Vantoro.exec('VantoroCanvas', 'load', ['game.js']);
    Vantoro.exec('VantoroCanvas', 'setFPS', ['30']);
    Vantoro.exec('VantoroCanvas', 'show', []);
});
</script></head><body></body></html>)HTML";

// The script extends kFallingBoxScene and uses its world and box. FRAMES, GROUND_Y, ORIGIN_X and
// SCALE are left as bare words for the test to replace. Each BeginContact sends one boxcontact to
// the page. The refused fixture and the huge step run before the first frame, so the final pose
// must still match a C++ run that had neither. Every 16 ms tick advances the world by 1/60 s with
// 8 velocity and 3 position iterations.
std::string droppingGame() {
    return kFallingBoxScene + R"JS(
var listener = new b2ContactListener();
listener.BeginContact = function (contact) {
    Vantoro.executeJavascriptInWebView("document.dispatchEvent(new CustomEvent('boxcontact'));");
};
world.SetContactListener(listener);
// What a hostile game hands the container is refused, and the box falls as it would without.
var hostile = new b2CircleShape();
hostile.SetRadius(undefined);
var refused = box.CreateFixture2(hostile, 1);
world.Step(1e30, 1e9, 1e9);
var screen = Vantoro.canvas;
function draw() {
    screen.clear();
    screen.fillStyle = 'lime';
    screen.fillRect(0, GROUND_Y, 320, 20);
    var position = box.GetPosition();
    screen.fillStyle = 'red';
    screen.fillRect(ORIGIN_X + (position.x - 1) * SCALE, GROUND_Y - (position.y + 1) * SCALE, 2 * SCALE, 2 * SCALE);
}
draw();
var frames = 0;
var timer = setInterval(function () {
    world.Step(1 / 60, 8, 3);
    draw();
    if (++frames === FRAMES) {
        clearInterval(timer);
        Vantoro.executeJavascriptInWebView("document.dispatchEvent(new CustomEvent('boxstill'));");
    }
}, 16);
)JS";
}

TEST_F(PhysicsE2E, AGameDropsABoxOntoTheGroundAndTellsThePageOfTheContact) {
    std::string game = droppingGame();
    // Each name is replaced wherever it occurs, so "FRAMES" becomes "90". The search is
    // case-sensitive, so the script's lower-case `frames` variable is left alone. Each search
    // restarts from the beginning and still ends, because the digits put in never contain a name.
    const std::pair<std::string, int> numbers[] = {
        {"FRAMES", kFrames}, {"GROUND_Y", kGroundY}, {"ORIGIN_X", kOriginX}, {"SCALE", kScale}};
    for (const auto& [name, value] : numbers) {
        for (auto at = game.find(name); at != std::string::npos; at = game.find(name)) {
            game.replace(at, name.size(), std::to_string(value));
        }
    }
    launch("dropping", kDroppingPage, {{"game.js", game}});
    // The test waits for pageContacts to exist, which happens only after the page has heard
    // boxstill. At that point all kFrames steps have run and the timer has been cleared.
    ASSERT_TRUE(pumpUntil([] {
        const auto canvas = VantoroCanvas::current();
        return canvas && number(*canvas, "typeof pageContacts === 'number' ? 1 : 0") == 1;
    })) << "the page never answered the game";
    const VividCanvas& canvas = *VantoroCanvas::current();
    // Exactly one contact means the box landed once and stayed down. The pose is compared exactly
    // with fallInCpp using the same step count and the same 8 and 3 iterations as the game's
    // timer.
    EXPECT_EQ(number(canvas, "pageContacts"), 1);
    EXPECT_EQ(number(canvas, "frames"), kFrames);
    EXPECT_EQ(number(canvas, "refused === undefined ? 1 : 0"), 1);
    // At rest on the ground, where Box2D in C++ puts it after as many steps.
    const Pose rest = fallInCpp(kFrames, 8, 3).back();
    // The box is drawn two metres tall around its position, so resting on ground at y = 0 puts its
    // centre near y = 1.
    EXPECT_NEAR(rest.y, 1, 0.05);
    EXPECT_EQ(number(canvas, "box.GetPosition().x"), static_cast<double>(rest.x));
    EXPECT_EQ(number(canvas, "box.GetPosition().y"), static_cast<double>(rest.y));
    EXPECT_EQ(number(canvas, "box.GetAngle()"), static_cast<double>(rest.angle));

    // On screen, the box rests on the ground where the C++ run puts it.
    const auto screen = waitForScreen("Vantoro.fps > 0");
    ASSERT_TRUE(screen);
    // Worked example: a rest at (0, 1) gives left 140, top 260, right 180 and bottom 300. The
    // probes sit 2 or 3 pixels inside or outside these edges so that lround rounding cannot move a
    // probe onto the wrong side.
    const int left = static_cast<int>(std::lround(kOriginX + (rest.x - 1) * kScale));
    const int top = static_cast<int>(std::lround(kGroundY - (rest.y + 1) * kScale));
    const int right = left + 2 * kScale;
    const int bottom = top + 2 * kScale;
    const int middleX = (left + right) / 2;
    const int middleY = (top + bottom) / 2;
    constexpr testkit::Rgb red{255, 0, 0}, lime{0, 255, 0}, black{0, 0, 0};
    // The ground probe at kGroundY + 5 lies inside the 20-pixel lime strip. Black is expected
    // wherever neither rectangle is drawn.
    expectShown(*screen,
                {
                    {"the box's top left corner", left + 2, top + 2, red},
                    {"the box's bottom right corner", right - 3, bottom - 3, red},
                    {"left of the box", left - 3, middleY, black},
                    {"right of the box", right + 2, middleY, black},
                    {"above the box", middleX, top - 3, black},
                    {"the ground under the box", middleX, kGroundY + 5, lime},
                },
                "falling-box.png");
}

}  // namespace
