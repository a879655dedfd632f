// Processor milliseconds per physics step of a pyramid of 210 boxes, reading every body's position and
// angle after each step as a game does to draw: from a canvas script through box2D.js and the
// bindings, and from C++ on the same Box2D, in turns in one run. See README.md.
#include "Timing.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"
#include "canvas/physics/PhysicsClasses.h"
#include "platform/io/Bundle.h"
#include "platform/runtime/RunLoop.h"
#include "testkit/BuildPaths.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// The processor time of the whole process, the engine's own threads included: on a machine
// shared with other work, wall time measures the other work too.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() {
        timespec time{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
        return time_point(std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec));
    }
};

constexpr int kRows = 20;
constexpr float kTimeStep = 1.0f / 60.0f;
constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;
int steps = 600;
int rounds = 5;

// The pyramid in script: a ground edge and rows of boxes, each row one box shorter.
const char* const kScriptScene = R"(
var world = new b2World(new b2Vec2(0, -10), true);
var ground = world.CreateBody(new b2BodyDef());
var edge = new b2PolygonShape(); edge.SetAsEdge(new b2Vec2(-40, 0), new b2Vec2(40, 0));
ground.CreateFixture2(edge);
var box = new b2PolygonShape(); box.SetAsBox(0.5, 0.5);
var definition = new b2BodyDef(); definition.type = b2Body.b2_dynamicBody;
var bodies = [];
var x = new b2Vec2(-7, 0.75);
for (var i = 0; i < ROWS; ++i) {
    var y = new b2Vec2(x.x, x.y);
    for (var j = i; j < ROWS; ++j) {
        definition.position = y;
        var body = world.CreateBody(definition); body.CreateFixture2(box, 5); bodies.push(body);
        y.Add(new b2Vec2(1.125, 0));
    }
    x.Add(new b2Vec2(0.5625, 1.25));
}
var drawn = 0;
function frame() {
    world.Step(STEP, VELOCITY, POSITION);
    for (var i = 0; i < bodies.length; ++i) {
        var position = bodies[i].GetPosition();
        drawn += position.x + position.y + bodies[i].GetAngle();
    }
}
)";

std::string scriptScene() {
    std::string scene = kScriptScene;
    const auto replace = [&](const std::string& name, const std::string& value) {
        for (auto at = scene.find(name); at != std::string::npos; at = scene.find(name)) scene.replace(at, name.size(), value);
    };
    replace("ROWS", std::to_string(kRows));
    replace("STEP", "1 / 60");
    replace("VELOCITY", std::to_string(kVelocityIterations));
    replace("POSITION", std::to_string(kPositionIterations));
    return scene;
}

double millisecondsPerStep(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count() / steps;
}

// The same pyramid in C++; gives the sum of what it read, for the comparison with the script.
double cppRun(double& perStep) {
    b2World world(b2Vec2(0, -10));
    b2EdgeShape edge;
    edge.SetTwoSided(b2Vec2(-40, 0), b2Vec2(40, 0));
    b2BodyDef groundDefinition;
    world.CreateBody(&groundDefinition)->CreateFixture(&edge, 0);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    b2BodyDef definition;
    definition.type = b2_dynamicBody;
    std::vector<b2Body*> bodies;
    b2Vec2 x(-7.0f, 0.75f);
    for (int i = 0; i < kRows; ++i) {
        b2Vec2 y = x;
        for (int j = i; j < kRows; ++j) {
            definition.position = y;
            b2Body* body = world.CreateBody(&definition);
            body->CreateFixture(&box, 5);
            bodies.push_back(body);
            y += b2Vec2(1.125f, 0);
        }
        x += b2Vec2(0.5625f, 1.25f);
    }
    double drawn = 0;
    const auto start = Clock::now();
    for (int step = 0; step < steps; ++step) {
        world.Step(kTimeStep, kVelocityIterations, kPositionIterations);
        for (const b2Body* body : bodies) {
            const b2Vec2& position = body->GetPosition();
            // Single precision, as the script reads them.
            drawn += static_cast<double>(position.x) + static_cast<double>(position.y) +
                     static_cast<double>(body->GetAngle());
        }
    }
    perStep = millisecondsPerStep(Clock::now() - start);
    return drawn;
}

double scriptRun(double& perStep) {
    const auto canvas = VividCanvas::initWithView(nullptr, {0, 0, 320, 480});
    canvas->injectJSFromString(scriptScene());
    JSContextRef ctx = canvas->ctx();
    JSStringRef name = makeScriptString("frame");
    const JSObjectRef frame = JSValueToObject(ctx, JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), name, nullptr), nullptr);
    JSStringRelease(name);
    const auto start = Clock::now();
    // Each step is one call from native code, as the canvas's frame timer makes it.
    for (int step = 0; step < steps; ++step) canvas->invokeCallback(frame, nullptr, 0, nullptr);
    perStep = millisecondsPerStep(Clock::now() - start);
    name = makeScriptString("drawn");
    const double drawn = JSValueToNumber(ctx, JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), name, nullptr), nullptr);
    JSStringRelease(name);
    return drawn;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) steps = std::max(1, std::atoi(argv[1]));
    if (argc > 2) rounds = std::max(1, std::atoi(argv[2]));
    platform::RunLoop::bindMainThread();
    platform::Bundle::setMainResources(testkit::paths::builtBundle());
    registerPhysicsClasses();

    std::printf("pyramid of %d boxes, %d steps of 1/60 s (%d and %d iterations), %d rounds\n",
                kRows * (kRows + 1) / 2, steps, kVelocityIterations, kPositionIterations, rounds);
    std::vector<double> scriptTimes, cppTimes, ratios;
    for (int round = 1; round <= rounds; ++round) {
        double scriptPerStep = 0, cppPerStep = 0;
        const double scriptDrawn = scriptRun(scriptPerStep);
        const double cppDrawn = cppRun(cppPerStep);
        // Collected bindings are let go on the main loop's turn.
        platform::RunLoop::pump(0);
        std::printf("round %d: script %.3f ms/step, C++ %.3f ms/step, ratio %.2f%s\n", round, scriptPerStep,
                    cppPerStep, scriptPerStep / cppPerStep, scriptDrawn == cppDrawn ? "" : " (the runs differ!)");
        scriptTimes.push_back(scriptPerStep);
        cppTimes.push_back(cppPerStep);
        ratios.push_back(scriptPerStep / cppPerStep);
    }
    std::printf("median: script %.3f ms/step, C++ %.3f ms/step, ratio %.2f (goal: at most 1.30)\n",
                median(scriptTimes), median(cppTimes), median(ratios));
    return 0;
}
