/*
 * Checks the script bindings for Box2D worlds, bodies, fixtures and contacts against Box2D driven
 * directly from C++. The fixture class runs script text in the canvas's context, loads the shared
 * falling-box scene, steps it by evaluating more script, and reads results back as numbers or
 * strings. Helpers reach through a script body object to its native b2Body so fixtures can be
 * counted and inspected on the Box2D side. Tests that must not inherit earlier changes replace
 * `canvas` with a fresh one before loading the scene again.
 */
#include "FallingBox.h"
#include "PhysicsFixture.h"

#include "canvas/physics/JS_Body.h"
#include "canvas/physics/JS_World.h"

#include <box2d/b2_edge_shape.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Adds helpers that step the scene from script and look behind script body objects at Box2D's own
// state.
class PhysicsWorldTest : public PhysicsTest {
protected:
    // The box's pose after each of the steps the statement makes, once setup has run on the scene.
    std::vector<Pose> fallInScript(int steps, const std::string& step, const std::string& setup = "") {
        // The setup text is appended to the scene so it runs in the same evaluation, after the
        // scene's variables exist and before any step.
        run(kFallingBoxScene + setup);
        std::vector<Pose> poses;
        // A pose is sampled after every step, not only the last, so a mismatch is reported at the
        // first step where it appears; the result holds exactly `steps` entries.
        for (int i = 0; i < steps; ++i) {
            run(step);
            // The script numbers are doubles and are narrowed to float, the precision Box2D keeps,
            // so exact comparison with a C++ run is meaningful.
            poses.push_back({static_cast<float>(number("box.GetPosition().x")),
                             static_cast<float>(number("box.GetPosition().y")),
                             static_cast<float>(number("box.GetAngle()"))});
        }
        return poses;
    }

    // The Box2D body behind a script's body object.
    b2Body* box2dBody(const std::string& expression) {
        // JS_Body::of yields null for a value that is no body object, and that null is passed on
        // as nullptr.
        const JS_Body* body = JS_Body::of(canvas->ctx(), value(expression));
        return body ? body->m_b2Body() : nullptr;
    }

    int fixtureCount(const std::string& body) {
        int count = 0;
        // Walks Box2D's singly linked fixture list; the expression must name a live body, since
        // the helper's result is dereferenced without a check.
        for (const b2Fixture* f = box2dBody(body)->GetFixtureList(); f; f = f->GetNext()) ++count;
        return count;
    }
};

TEST_F(PhysicsWorldTest, AFallingBoxMovesAsInBox2DAndReportsItsOneContact) {
    // Sixty steps of 1/60 s with 8 velocity and 3 position iterations; the listener records the
    // user data of both bodies for each contact that begins.
    const auto poses = fallInScript(
        60, "world.Step(1 / 60, 8, 3);",
        "var contacts = []; var listener = new b2ContactListener();"
        "listener.BeginContact = function (contact) {"
        "  contacts.push([contact.GetFixtureA().GetBody().GetUserData(), contact.GetFixtureB().GetBody().GetUserData()]);"
        "};"
        "world.SetContactListener(listener);");
    // The reference run takes the same step count and iteration counts as the script calls.
    const auto expected = fallInCpp(60, 8, 3);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Exact equality: the binding may add no rounding of its own between the script's
        // arguments and Box2D.
        EXPECT_EQ(poses[i].x, expected[i].x) << "step " << i;
        EXPECT_EQ(poses[i].y, expected[i].y) << "step " << i;
        EXPECT_EQ(poses[i].angle, expected[i].angle) << "step " << i;
    }
    // It came to rest on the ground.
    EXPECT_NEAR(expected.back().y, 1, 0.1);
    // Exactly one contact begins in sixty steps: the box meets the ground once and stays on it.
    EXPECT_EQ(run("contacts.length"), "1");
    // The bodies handed to the listener carry the scripts' own objects.
    EXPECT_EQ(run("contacts[0].indexOf(crate) >= 0 && contacts[0].some(function (o) { return o.name === 'ground'; })"),
              "true");
}

TEST_F(PhysicsWorldTest, StepWithOneIterationCountUsesItForPositionsToo) {
    // Eight position iterations are the count a two-argument Step is expected to reuse from its
    // velocity argument.
    const auto expected = fallInCpp(60, 8, 8, true);
    // If 3 and 8 position iterations gave the same poses, the check below would pass whichever
    // count the binding used.
    ASSERT_NE(expected, fallInCpp(60, 8, 3, true)) << "the scene must tell the iteration counts apart";
    EXPECT_EQ(fallInScript(60, "world.Step(1 / 60, 8);", kSecondBox), expected);
}

TEST_F(PhysicsWorldTest, WorldsTakeGravityAndSleepingByTheirArgumentCount) {
    // Each row gives the constructor's arguments, the y gravity the world should end up with, and
    // whether a resting body may fall asleep.
    const struct {
        const char* arguments;
        float gravity;
        bool sleeps;
    } cases[] = {
        {"", 0, false},
        {"new b2Vec2(0, -10)", 0, false},
        {"new b2Vec2(0, -10), 1", -10, true},
        {"new b2Vec2(0, -10), 0", -10, false},
        {"null, new b2Vec2(0, -10), 1", -10, true},
        {"new b2Vec2(0, -10), 1, 0", 0, false},
        {"new b2Vec2(0, -10), 1, 'extra', 'more'", -10, true},
        {"new b2Vec2(0, NaN), 1", 0, true},
    };
    // Read from the rows: a lone vector sets no gravity, a vector and a flag set both, a leading
    // null shifts them along, a third number of 0 drops gravity and sleep, surplus arguments are
    // ignored, and a NaN component leaves zero gravity.
    for (const auto& c : cases) {
        // A box resting on the ground, which may fall asleep, and one falling far away from it.
        run(std::string("var w = new b2World(") + c.arguments + ");"
            "var d = new b2BodyDef(); var s = new b2PolygonShape(); s.SetAsBox(0.5, 0.5);"
            "w.CreateBody(d).CreateFixture2(s);"
            "d.type = 2; d.position.Set(0, 1); var resting = w.CreateBody(d); resting.CreateFixture2(s, 1);"
            "d.position.Set(100, 0); var falling = w.CreateBody(d); falling.CreateFixture2(s, 1);"
            "w.Step(1 / 60, 8, 3);");
        // After one step of 1/60 s the far box's velocity is gravity times the step, for example
        // -10 / 60 ≈ -0.1667, or 0 without gravity.
        EXPECT_NEAR(number("falling.GetLinearVelocity().y"), c.gravity / 60, 1e-5) << c.arguments;
        // Two more seconds of steps give the resting box time to fall asleep where sleeping is
        // allowed.
        run("for (var i = 0; i < 120; ++i) w.Step(1 / 60, 8, 3);");
        EXPECT_EQ(run("resting.IsAwake()"), c.sleeps ? "false" : "true") << c.arguments;
    }
}

TEST_F(PhysicsWorldTest, BodiesAnswerAsBox2DBodiesDo) {
    run(kFallingBoxScene);
    // One position object, always current.
    run("var position = box.GetPosition(); world.Step(1 / 60, 8, 3);");
    // GetPosition hands out one object per body and refreshes it, so a copy kept before the step
    // shows the stepped position.
    EXPECT_EQ(run("box.GetPosition() === position"), "true");
    // The script value must equal the native body's float position exactly.
    EXPECT_EQ(number("position.y"), static_cast<double>(box2dBody("box")->GetPosition().y));
    EXPECT_LT(number("position.y"), 4);
    // Every hand-out is a new object over the same body, known by its user data.
    run("var made = box.CreateFixture2(boxShape, 2); var first = made.GetBody(); var second = made.GetBody();");
    EXPECT_EQ(run("[first !== second, first.GetUserData() === crate, second.userData === crate].join()"),
              "true,true,true");
    // User data set through one wrapper is seen through every other wrapper of the same body.
    run("first.SetUserData({name: 'other'});");
    EXPECT_EQ(run("[second.GetUserData().name, box.userData.name, first.GetUserData() === box.GetUserData()].join()"),
              "other,other,true");
    // Assigning the userData property does not change user data; the value set by SetUserData is
    // still read back.
    run("box.userData = 3;");
    EXPECT_EQ(run("box.GetUserData().name"), "other");

    // The velocity is a new vector of its own each time.
    EXPECT_EQ(run("var v = box.GetLinearVelocity(); v.Set(5, 5); [v !== box.GetLinearVelocity(),"
                  " box.GetLinearVelocity().x !== 5].join()"),
              "true,true");
    // Types are Box2D's numbers: 2 for the dynamic box, 0 for the static ground.
    EXPECT_EQ(run("[box.GetType(), ground.GetType()].join()"), "2,0");

    // Rounded in single precision, halves away from zero.
    const struct {
        const char* angle;
        int decimals;
        float expected;
    } roundings[] = {{"1.23456", 2, 1.23f}, {"-0.125", 2, -0.13f}, {"0.125", 2, 0.13f}, {"2.5", 0, 3}, {"1.23456", 3, 1.235f}};
    for (const auto& r : roundings) {
        // The position is passed back unchanged so only the angle moves.
        run(std::string("box.SetTransform(box.GetPosition(), ") + r.angle + ");");
        EXPECT_EQ(number("box.GetRoundedAngle(" + std::to_string(r.decimals) + ")"), static_cast<double>(r.expected))
            << r.angle << " to " << r.decimals;
    }

    // Static bodies ignore velocities and forces.
    run("ground.SetAngularVelocity(3); ground.ApplyForce(new b2Vec2(1e6, 1e6), new b2Vec2(0, 0));"
        "ground.ApplyLinearImpulse(new b2Vec2(1e6, 1e6), new b2Vec2(1, 0)); world.Step(1 / 60, 8, 3);");
    // The ground stays at (0, -10) with no spin or speed after the step.
    EXPECT_EQ(run("[ground.GetAngularVelocity(), ground.GetPosition().x, ground.GetPosition().y,"
                  " ground.GetLinearVelocity().x].join()"),
              "0,0,-10,0");
    // Dynamic ones take them and wake.
    run("box.SetAngularVelocity(2); var before = box.GetLinearVelocity().x;"
        "box.ApplyLinearImpulse(new b2Vec2(10, 0), box.GetPosition());");
    // The impulse raised the x velocity and left the box awake, and the set spin reads back
    // unchanged.
    EXPECT_EQ(run("[box.GetAngularVelocity(), box.GetLinearVelocity().x > before, box.IsAwake()].join()"),
              "2,true,true");
}

// The position a body hands out works wherever a vector does, its members changing it as they
// change a vector.
TEST_F(PhysicsWorldTest, PositionsAreVectors) {
    // x and y snapshot the box's position after one step; every case below restores the box there.
    run(kFallingBoxScene + "world.Step(1 / 60, 8, 3); var p = box.GetPosition(); var x = p.x, y = p.y;");
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"p.Add(new b2Vec2(1, 2)); [p.x === Math.fround(x + 1), p.y === Math.fround(y + 2)]", "true,true"},
        {"p.Multiply(2); [p.x / x, p.y / y]", "2,2"},
        {"[p.GetNegative() === p, p.x === -x, p.y === -y]", "true,true,true"},
        {"p.Set(3, 4); [p.Length(), p.LengthSquared(), p.IsValid()]", "5,25,true"},
        {"p.x = 6; p.y = 8; var v = new b2Vec2(1, 1); v.Add(p); [v.x, v.y, p.Normalize()]", "7,9,10"},
        {"boxDef.position = p; boxDef.position.Subtract(new b2Vec2(x, y)); [boxDef.position.x, boxDef.position.y]", "0,0"},
        {"box.SetTransform(new b2Vec2(2, 5), 0.5); [box.GetPosition() === p, p.x, p.y, box.GetAngle()]",
         "true,2,5,0.5"},
        {"p.x = 100; [box.GetPosition().x === x, typeof box.Log, typeof box.IsAwake]", "true,function,function"},
        {"box.__pose = null; box.__body = ground; [box.GetPosition().y === y, box.GetType()]", "true,2"},
    };
    for (const auto& c : cases) {
        // Restoring the pose and fetching p again keeps each case from seeing changes made by the
        // one before it.
        run("box.SetTransform(new b2Vec2(x, y), 0); p = box.GetPosition();");
        // Among the cases, GetNegative negates p in place and returns it; writing p.x moves no
        // body, since the next GetPosition refreshes p from Box2D; overwriting properties with
        // those odd names does not redirect the wrapper.
        EXPECT_EQ(run(c.script), c.expected) << c.script;
    }
    // A force at the position acts where Box2D has the body.
    run("box.SetTransform(new b2Vec2(x, y), 0); box.ApplyForce(new b2Vec2(0, 1000), box.GetPosition());"
        "world.Step(1 / 60, 8, 3);");
    // Zero spin means the force acted through the box's centre, so the position passed was where
    // Box2D had the body.
    EXPECT_EQ(number("box.GetAngularVelocity()"), 0);
    // An upward force of 1000 outweighs gravity on the box, so it rises.
    EXPECT_GT(number("box.GetLinearVelocity().y"), 0);
}

TEST_F(PhysicsWorldTest, CreateFixture2TakesPolygonsEdgesAndCircles) {
    run(kFallingBoxScene);
    const int before = fixtureCount("box");
    // A vector is no shape, so the call is refused with undefined.
    EXPECT_EQ(run("typeof box.CreateFixture2(new b2Vec2(1, 1), 1)"), "undefined");
    // A surplus argument is refused as well.
    EXPECT_EQ(run("typeof box.CreateFixture2(boxShape, 1, 'extra')"), "undefined");
    // Neither refused call left a fixture behind.
    EXPECT_EQ(fixtureCount("box"), before);

    // SetAsEdge on a polygon shape makes an edge fixture, as the type check below shows.
    run("var circle = new b2CircleShape(); circle.SetRadius(0.5);"
        "var edge = new b2PolygonShape(); edge.SetAsEdge(new b2Vec2(-1, 0), new b2Vec2(1, 0));"
        "var made = [box.CreateFixture2(circle), box.CreateFixture2(boxShape, 3), box.CreateFixture2(edge)];");
    // Every new fixture leads back to the box's own user data.
    EXPECT_EQ(run("made.every(function (f) { return f.GetBody().GetUserData() === crate; })"), "true");
    EXPECT_EQ(fixtureCount("box"), before + 3);
    // Box2D lists the newest fixture first.
    const b2Fixture* newest = box2dBody("box")->GetFixtureList();
    // Reversed order of creation: edge, then polygon, then circle.
    EXPECT_EQ(newest->GetType(), b2Shape::e_edge);
    EXPECT_EQ(newest->GetNext()->GetType(), b2Shape::e_polygon);
    EXPECT_EQ(newest->GetNext()->GetDensity(), 3);
    EXPECT_EQ(newest->GetNext()->GetNext()->GetType(), b2Shape::e_circle);
    // A fixture made without a density argument gets density 0.
    EXPECT_EQ(newest->GetNext()->GetNext()->GetDensity(), 0);
}

// Objects that outlive what they stand for, and calls Box2D would assert on: each answers
// undefined and changes nothing (run under AddressSanitizer too).
TEST_F(PhysicsWorldTest, StaleObjectsAndRefusedCallsDoNothing) {
    // valueOf destroys the box at the moment the binding converts the argument to a number, so the
    // body goes away in the middle of the call.
    const std::string kGone = "var gone = {valueOf: function () { world.DestroyBody(box); return 1; }};";
    const struct {
        const char* name;
        std::string script;  // leaves `result`, which must be undefined
    } cases[] = {
        {"body after DestroyBody",
         "world.DestroyBody(box); world.DestroyBody(box); world.Step(1 / 60, 8, 3);"
         "var result = box.GetPosition() || box.GetAngle() || box.GetUserData() || box.GetLinearVelocity() ||"
         "  box.CreateFixture2(boxShape, 1) || box.CreateFixture(fixture) || box.IsAwake() || box.GetType();"
         "box.SetTransform(new b2Vec2(1, 1), 1); box.ApplyForce(new b2Vec2(1, 1), new b2Vec2(0, 0));"},
        {"fixture after its body went",
         "var f = box.CreateFixture2(boxShape, 1); world.DestroyBody(box); var result = f.GetBody();"},
        {"contact kept after the step",
         "var kept; var l = new b2ContactListener(); l.BeginContact = function (c) { kept = c; };"
         "world.SetContactListener(l); while (!kept) world.Step(1 / 60, 8, 3);"
         "var result = kept.GetFixtureA() || kept.GetFixtureB() || kept.GetNext();"},
        {"contact a script made", "var c = new b2Contact(); var result = c.GetFixtureA() || c.GetNext();"},
        {"body a script made", "var b = new b2Body(); var result = b.GetPosition() || b.GetUserData();"},
        {"NaN position", "boxDef.position.Set(NaN, 0); var result = world.CreateBody(boxDef);"},
        {"infinite angle", "boxDef.angle = Infinity; var result = world.CreateBody(boxDef);"},
        {"negative damping", "boxDef.linearDamping = -1; var result = world.CreateBody(boxDef);"},
        {"density -1", "fixture.density = -1; var result = box.CreateFixture(fixture) || box.CreateFixture2(boxShape, -1);"},
        {"NaN density", "var result = box.CreateFixture2(boxShape, NaN);"},
        {"definition without a shape", "var result = box.CreateFixture(new b2FixtureDef());"},
        {"two-vertex polygon that is no edge",
         "var two = new b2PolygonShape(); two.m_vertices = [new b2Vec2(0, 0), new b2Vec2(1, 0)];"
         "var result = box.CreateFixture2(two, 1);"},
        {"polygon without area",
         "var flat = new b2PolygonShape(); flat.m_vertices = [new b2Vec2(0, 0), new b2Vec2(1, 0), new b2Vec2(2, 0)];"
         "var result = box.CreateFixture2(flat, 1);"},
        {"clockwise polygon",
         "var cw = new b2PolygonShape(); cw.m_vertices = [new b2Vec2(0, 0), new b2Vec2(0, 1), new b2Vec2(1, 0)];"
         "var result = box.CreateFixture2(cw, 1);"},
        {"body of another world",
         "var other = new b2World(new b2Vec2(0, -10), 1); other.DestroyBody(box);"
         "var result = box.GetPosition() ? undefined : 'destroyed';"},
        // Each member alone: the first one the body went in would leave the others nothing to do.
        {"an angle whose conversion destroys the body", kGone + "box.SetTransform(new b2Vec2(0, 0), gone); var result;"},
        {"a velocity whose conversion destroys the body", kGone + "box.SetAngularVelocity(gone); var result;"},
        {"decimals whose conversion destroy the body", kGone + "var result = box.GetRoundedAngle(gone);"},
        {"a density whose conversion destroys the body", kGone + "var result = box.CreateFixture2(boxShape, gone);"},
        {"a position whose reading destroys the body",
         kGone + "var p = box.GetPosition(); Object.defineProperty(p, 'x', {get: gone.valueOf});"
                 "box.ApplyForce(new b2Vec2(1, 1), p); var result;"},
        {"a transform position whose reading destroys the body",
         kGone + "var p = box.GetPosition(); Object.defineProperty(p, 'y', {get: gone.valueOf});"
                 "box.SetTransform(p, 0); var result;"},
        {"non-finite pushes and steps",
         "box.ApplyForce(new b2Vec2(NaN, 0), new b2Vec2(0, 0)); box.ApplyLinearImpulse(new b2Vec2(0, 0), new b2Vec2(Infinity, 0));"
         "box.SetAngularVelocity(NaN); world.Step(NaN, 8); world.Step(1 / 60, 8, 3);"
         "var result = box.GetPosition().IsValid() && isFinite(box.GetAngle()) ? undefined : 'NaN';"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh canvas, since several destroy the box or change the scene's
        // definitions.
        canvas = freshCanvas();
        run(kFallingBoxScene);
        const int bodies = native<JS_World>("world")->m_b2World()->GetBodyCount();
        // The failure message shows what the script returned instead of undefined.
        EXPECT_EQ(run(c.script + "; typeof result"), "undefined") << run("String(result)");
        // The body count may fall, as when the box is destroyed, but a refused CreateBody must add
        // no body.
        EXPECT_LE(native<JS_World>("world")->m_b2World()->GetBodyCount(), bodies);
    }
}

// Game scripts are outside input: each of these made Box2D abort the whole process (in
// CreateFixture, or in the first step with a contact) or loop for ever. Each is refused, as
// undefined or a call that does nothing, and the box still falls onto the ground with the
// world stepping on (run under AddressSanitizer and UndefinedBehaviorSanitizer too).
TEST_F(PhysicsWorldTest, HostileNumbersAreRefusedAndTheWorldStepsOn) {
    const struct {
        const char* name;
        std::string script;  // leaves `result`, which must be undefined
    } cases[] = {
        {"circle radius undefined",
         "var c = new b2CircleShape(); c.SetRadius(undefined); var result = box.CreateFixture2(c, 1);"},
        {"circle radius infinite", "var c = new b2CircleShape(); c.m_radius = Infinity; var result = box.CreateFixture2(c, 1);"},
        {"circle radius 1e30", "var c = new b2CircleShape(); c.SetRadius(1e30); var result = box.CreateFixture2(c, 1);"},
        {"circle radius negative", "var c = new b2CircleShape(); c.SetRadius(-1); var result = box.CreateFixture2(c, 1);"},
        {"circle centre NaN",
         "var c = new b2CircleShape(); c.SetRadius(0.5); c.m_p.x = NaN; var result = box.CreateFixture2(c, 1);"},
        {"polygon radius NaN",
         "var p = new b2PolygonShape(); p.SetAsBox(0.5, 0.5); p.m_radius = NaN; var result = box.CreateFixture2(p, 1);"},
        {"small box far from its body's origin",
         "var p = new b2PolygonShape(); p.SetAsBox(0.05, 0.05, new b2Vec2(1000, 0), 0);"
         "var lone = world.CreateBody(boxDef); var result = lone.CreateFixture2(p, 1);"},
        {"vertices near 1e19",
         "var p = new b2PolygonShape(); p.m_vertices = [new b2Vec2(0, 0), new b2Vec2(1e19, 0), new b2Vec2(0, 1e19)];"
         "var result = box.CreateFixture2(p, 1);"},
        {"a vertex written through its view",
         "var p = new b2PolygonShape(); p.SetAsBox(1, 1); p.m_vertices[2].x = 1e19; var result = box.CreateFixture2(p, 1);"},
        {"a normal written through its view",
         "var p = new b2PolygonShape(); p.SetAsBox(1, 1); p.m_normals[0].y = NaN; var result = box.CreateFixture2(p, 1);"},
        {"edge of no length",
         "var e = new b2PolygonShape(); e.SetAsEdge(new b2Vec2(1, 1), new b2Vec2(1, 1)); var result = ground.CreateFixture2(e);"},
        {"density 1e30", "var result = box.CreateFixture2(boxShape, 1e30);"},
        {"a body too light to push",
         "var light = world.CreateBody(boxDef); var result = light.CreateFixture2(boxShape, 1e-30);"},
        {"negative friction", "fixture.friction = -1; var result = box.CreateFixture(fixture);"},
        {"infinite restitution", "fixture.restitution = Infinity; var result = box.CreateFixture(fixture);"},
        {"body far away", "boxDef.position.Set(1e30, 0); var result = world.CreateBody(boxDef);"},
        {"body too fast", "boxDef.linearVelocity.Set(0, -1e30); var result = world.CreateBody(boxDef);"},
        {"transform far away", "box.SetTransform(new b2Vec2(0, 1e30), 0); var result;"},
        {"force of 1e30", "box.ApplyForce(new b2Vec2(1e30, 0), box.GetPosition()); var result;"},
        {"impulse at a point far away", "box.ApplyLinearImpulse(new b2Vec2(1, 0), new b2Vec2(0, -1e30)); var result;"},
        {"spin of 1e30", "box.SetAngularVelocity(1e30); var result;"},
        {"step of 1e30 seconds", "world.Step(1e30, 8, 3); var result;"},
        {"step of a negative time", "world.Step(-1, 8, 3); var result;"},
        {"a billion iterations", "world.Step(1 / 60, 1e9, 1e9); var result;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh canvas per case keeps one refused input from affecting the next.
        canvas = freshCanvas();
        run(kFallingBoxScene);
        EXPECT_EQ(run(c.script + "; typeof result"), "undefined") << run("String(result)");
        // A refused fixture is not attached: the box and the ground each keep the one fixture the
        // scene gave them.
        EXPECT_EQ(fixtureCount("box"), 1);
        EXPECT_EQ(fixtureCount("ground"), 1);
        // Two seconds of steps after the refused input must still bring the box to rest.
        run("for (var i = 0; i < 120; ++i) world.Step(1 / 60, 8, 3);");
        // The box came to rest on the ground as it does untouched.
        EXPECT_NEAR(number("box.GetPosition().y"), 1, 0.1);
        // Resting at y ≈ 1 and x ≈ 0.25 shows the world was not left with non-finite or runaway
        // state.
        EXPECT_NEAR(number("box.GetPosition().x"), 0.25, 0.1);
    }
}

// Sizes and masses within the bounds still make fixtures, far from the body's origin too.
TEST_F(PhysicsWorldTest, FixturesOfSaneSizesAreMadeWhereverTheyLie) {
    run(kFallingBoxScene);
    // These stay inside the bounds the previous test crosses: an offset of 100 against 1000, a
    // radius of 1000 against 1e30, a density of 1e-6 against 1e-30.
    run("var far = new b2PolygonShape(); far.SetAsBox(1, 1, new b2Vec2(100, 0), 0);"
        "var wide = new b2CircleShape(); wide.SetRadius(1000);"
        "var lone = world.CreateBody(boxDef); var light = world.CreateBody(boxDef);"
        "var made = [lone.CreateFixture2(far, 1), ground.CreateFixture2(wide), light.CreateFixture2(boxShape, 1e-6)];");
    // Each of the three calls must have made a fixture.
    EXPECT_EQ(run("made.every(function (fixture) { return fixture !== undefined; })"), "true");
}

TEST_F(PhysicsWorldTest, ALockedWorldRefusesChangesFromTheContactCallback) {
    run(kFallingBoxScene);
    // Inside BeginContact the world is locked: creation, destruction, transform and a nested Step
    // are each attempted, then the callback throws.
    run("var calls = 0; var seen; var listener = new b2ContactListener();"
        "listener.BeginContact = function (contact) {"
        "  ++calls;"
        "  seen = [world.CreateBody(new b2BodyDef()), box.CreateFixture2(boxShape, 1), box.CreateFixture(fixture)];"
        "  world.DestroyBody(ground); world.DestroyBody(box); box.SetTransform(new b2Vec2(30, 30), 1);"
        "  world.Step(1 / 60, 8, 3);"
        "  throw new Error('the step goes on');"
        "};"
        "world.SetContactListener(listener);"
        "for (var i = 0; i < 60; ++i) world.Step(1 / 60, 8, 3);");
    // The callback ran once, so the throw neither repeated the contact nor stopped later steps.
    EXPECT_EQ(run("calls"), "1");
    // Every creation attempted while locked answered undefined.
    EXPECT_EQ(run("seen.every(function (made) { return made === undefined; })"), "true");
    // Both destructions were refused: the ground and the box are still there.
    EXPECT_EQ(native<JS_World>("world")->m_b2World()->GetBodyCount(), 2);
    EXPECT_EQ(fixtureCount("box"), 1);
    // The box rests on the ground where it fell, the throw notwithstanding.
    EXPECT_NEAR(number("box.GetPosition().y"), 1, 0.1);
    // The world reads back these two flag constants as the numbers 2 and 1.
    EXPECT_EQ(run("world.e_locked + ',' + world.e_newFixture"), "2,1");
}

// A box too fast for the step meets the ground inside it, in the time-of-impact phase: the
// listener reads the box where Box2D has it then, as C++ does.
TEST_F(PhysicsWorldTest, AContactCallbackReadsBodiesWhereTheStepHasMovedThem) {
    struct FirstContact : b2ContactListener {
        b2Body* box = nullptr;
        std::optional<b2Vec2> position;
        void BeginContact(b2Contact*) override {
            // Only the first contact's position is kept; later contacts of the step are ignored.
            if (!position) position = box->GetPosition();
        }
    } listener;
    b2World world(b2Vec2(0, -10));
    world.SetContactListener(&listener);
    b2BodyDef definition;
    b2EdgeShape edge;
    edge.SetTwoSided(b2Vec2(-40, 0), b2Vec2(40, 0));
    world.CreateBody(&definition)->CreateFixture(&edge, 0);
    definition.type = b2_dynamicBody;
    definition.position.Set(0.25f, 1.6f);
    // At 120 m/s one step of 1/60 s covers 2 m, more than the 1.1 m between the box's bottom and
    // the thin edge, so only the time-of-impact phase finds the contact.
    definition.linearVelocity.Set(0, -120);
    listener.box = world.CreateBody(&definition);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    listener.box->CreateFixture(&box, 1);
    world.Step(static_cast<float>(kTimeStep), 8, 3);
    ASSERT_TRUE(listener.position);
    // A position other than the starting 1.6 shows the callback ran after Box2D had moved the box
    // within the step.
    ASSERT_NE(listener.position->y, 1.6f) << "the contact must come inside the step";

    // The same scene in script; the second constructor argument enables sleeping, as in the
    // earlier argument cases.
    run("var world = new b2World(new b2Vec2(0, -10), true); var d = new b2BodyDef();"
        "var edge = new b2PolygonShape(); edge.SetAsEdge(new b2Vec2(-40, 0), new b2Vec2(40, 0));"
        "world.CreateBody(d).CreateFixture2(edge);"
        "var crate = {}; d.type = 2; d.position.Set(0.25, 1.6); d.linearVelocity.Set(0, -120); d.userData = crate;"
        "var shape = new b2PolygonShape(); shape.SetAsBox(0.5, 0.5); world.CreateBody(d).CreateFixture2(shape, 1);"
        "var seen; var l = new b2ContactListener();"
        "l.BeginContact = function (c) {"
        "  var a = c.GetFixtureA().GetBody(); var box = a.GetUserData() === crate ? a : c.GetFixtureB().GetBody();"
        "  if (!seen) seen = [box.GetPosition().x, box.GetPosition().y];"
        "};"
        "world.SetContactListener(l); world.Step(1 / 60, 8, 3);");
    // The script must see the same float coordinates the C++ listener saw.
    EXPECT_EQ(number("seen[0]"), static_cast<double>(listener.position->x));
    EXPECT_EQ(number("seen[1]"), static_cast<double>(listener.position->y));
}

TEST_F(PhysicsWorldTest, BeginContactTakesOnlyFunctions) {
    run("var l = new b2ContactListener(); var f = function () {};");
    // A new listener has no BeginContact until a function is assigned.
    EXPECT_EQ(run("typeof l.BeginContact"), "undefined");
    // Non-function assignments are ignored, so the function set first remains.
    run("l.BeginContact = f; l.BeginContact = 3; l.BeginContact = {};");
    EXPECT_EQ(run("l.BeginContact === f"), "true");
}

TEST_F(PhysicsWorldTest, WorldsCollectedBeforeTheirBodiesLeaveThemStale) {
    // The worlds are made inside a function so that only weak references and their bodies stay
    // reachable afterwards.
    run("var bodies = []; var refs = [];"
        "(function () {"
        "  for (var i = 0; i < 50; ++i) {"
        "    var w = new b2World(new b2Vec2(0, -10), 1); var d = new b2BodyDef(); d.userData = {index: i};"
        "    var b = w.CreateBody(d); b.CreateFixture2(new b2CircleShape(), 1);"
        "    refs.push(new WeakRef(w)); bodies.push(b);"
        "  }"
        "})();");
    collect();
    // Without at least one collected world the check below would test nothing about stale bodies.
    ASSERT_GT(number("refs.filter(function (r) { return r.deref() === undefined; }).length"), 0);
    // Bodies of surviving worlds still reach their user data; bodies of collected worlds answer
    // undefined.
    EXPECT_EQ(run("bodies.every(function (b, i) {"
                  "  return refs[i].deref() ? b.GetUserData().index === i : b.GetPosition() === undefined; })"),
              "true");
}

// After a reset the old world still calls back into its own context, never the new one.
TEST_F(PhysicsWorldTest, ContactsOfAnOldWorldStayInItsContext) {
    run(kFallingBoxScene);
    run("var hits = 0; var l = new b2ContactListener(); l.BeginContact = function () { ++hits; };"
        "world.SetContactListener(l);");
    // The old canvas is kept alive so its world can still be stepped after the reset.
    const auto old = canvas;
    canvas = freshCanvas();
    ASSERT_NE(canvas, old);
    // A counter of the same name in the new context must stay untouched by the old world's
    // contacts.
    run("var hits = 100;");
    evaluate(*old, "for (var i = 0; i < 60; ++i) world.Step(1 / 60, 8, 3);");
    // The old listener counted its single contact in its own context.
    EXPECT_EQ(evaluate(*old, "hits"), "1");
    EXPECT_EQ(run("hits"), "100");
}

}  // namespace
