/*
 * Checks the script bindings of the Box2D value types in a PhysicsTest canvas: vectors,
 * axis-aligned boxes, body and fixture definitions, and polygon and circle shapes. Each test
 * builds objects in script with run and reads them back, either in script or natively through
 * native<>, which reaches the wrapped Box2D struct. The results are compared with what Box2D
 * computes itself. The tests pin down which writes are taken and which are ignored, how numbers
 * are clamped or truncated, which reads give back the same script object, and that views and
 * shapes stay usable after their owning object is garbage-collected.
 */
#include "PhysicsFixture.h"

#include "canvas/physics/JS_AABB.h"
#include "canvas/physics/JS_BodyDef.h"
#include "canvas/physics/JS_FixtureDef.h"

#include <box2d/b2_polygon_shape.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST_F(PhysicsTest, VectorsComputeInPlaceAsBox2DDoes) {
    b2Vec2 expected(3, 4);
    // Box2D normalizes in place and returns the old length, 5 for (3, 4); the script result must
    // match it exactly.
    const float length = expected.Normalize();
    run("var v = new b2Vec2(3, 4); var length = v.Normalize();");
    EXPECT_EQ(number("length"), static_cast<double>(length));
    EXPECT_EQ(number("length"), 5);
    expectVector("v", expected);

    // A vector shorter than the epsilon is left as it is.
    EXPECT_EQ(run("var zero = new b2Vec2(); [zero.Normalize(), zero.x, zero.y].join()"), "0,0,0");
    // 1e-8 is stored as a float; its length is below the epsilon, so Normalize returns 0 and x
    // keeps the float value.
    EXPECT_EQ(run("var tiny = new b2Vec2(1e-8, 0); [tiny.Normalize(), tiny.x === Math.fround(1e-8)].join()"), "0,true");

    // GetNegative negates this same object.
    EXPECT_EQ(run("var w = new b2Vec2(1.5, -2); var negative = w.GetNegative(); [negative === w, w.x, w.y].join()"),
              "true,-1.5,2");

    // The operations change the vector in place: (1, 2) + (10, 20) = (11, 22).
    EXPECT_EQ(run("var a = new b2Vec2(1, 2); a.Add(new b2Vec2(10, 20)); [a.x, a.y].join()"), "11,22");
    // (11, 22) - (1, 1) = (10, 21), and scaling by 0.5 below gives (5, 10.5).
    EXPECT_EQ(run("a.Subtract(new b2Vec2(1, 1)); [a.x, a.y].join()"), "10,21");
    EXPECT_EQ(run("a.Multiply(0.5); [a.x, a.y].join()"), "5,10.5");
    // Length is the float square root, and LengthSquared is 25 + 110.25 = 135.25, which is exact
    // in a float.
    EXPECT_EQ(run("[a.Length() === Math.fround(Math.sqrt(5 * 5 + 10.5 * 10.5)), a.LengthSquared()].join()"),
              "true,135.25");
    // Arguments missing or of the wrong kind do nothing.
    EXPECT_EQ(run("a.Add({x: 1, y: 1}); a.Subtract(3); a.Add(); a.Set(7); a.Multiply(); [a.x, a.y].join()"), "5,10.5");
    // Components are converted from script values, so y = '2' reads back as the number 2; Log
    // returns undefined.
    EXPECT_EQ(run("a.Set(-1, 0.1); a.x = 4; a.y = '2'; [a.x, a.y === 2, typeof a.Log('x')].join()"), "4,true,undefined");
    // 0.1 reads back as the float 0.1f, widened, rather than the double 0.1.
    EXPECT_EQ(number("a.Set(0, 0.1); a.y"), static_cast<double>(0.1f));
    EXPECT_EQ(run("a.SetZero(); [a.x, a.y].join()"), "0,0");
    // Too few arguments to construct give (0, 0).
    EXPECT_EQ(run("var one = new _native.Vec2(9); [one.x, one.y].join()"), "0,0");
}

TEST_F(PhysicsTest, VectorsAreValidWhenBothComponentsAreFinite) {
    // The check is on float values: 1e39 overflows to infinity and is invalid, while 3.4e38 is
    // below the largest float and is valid.
    const struct {
        const char* components;
        bool valid;
    } cases[] = {
        {"1, -2", true},        {"0, 0", true},       {"NaN, 0", false},   {"0, NaN", false},
        {"Infinity, 0", false}, {"0, -Infinity", false}, {"1e39, 0", false}, {"3.4e38, 0", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(std::string("new b2Vec2(") + c.components + ").IsValid()"), c.valid ? "true" : "false")
            << c.components;
    }
}

TEST_F(PhysicsTest, BoxesHaveCornerViewsAndANewCentreEachTime) {
    run("var box = new b2AABB(); var lower = box.lowerBound;");
    // A new box has both corners at the origin, and equal corners count as valid.
    EXPECT_EQ(run("[lower.x, lower.y, box.upperBound.x, box.upperBound.y, box.IsValid()].join()"), "0,0,0,0,true");
    // Assigning copies into the corner; the view read back stays the same object.
    run("box.lowerBound = new b2Vec2(-1, -2); box.upperBound = new b2Vec2(3, 5);");
    // Reading lowerBound again gives the same view object, which now holds the copied values.
    EXPECT_EQ(run("[box.lowerBound === lower, lower.x, lower.y].join()"), "true,-1,-2");
    // Reaches the b2AABB wrapped by the script box, so later writes can be seen natively.
    const b2AABB* native = this->native<JS_AABB>("box")->m_b2AABB();
    EXPECT_EQ(native->lowerBound, b2Vec2(-1, -2));
    EXPECT_EQ(native->upperBound, b2Vec2(3, 5));
    // Writing through the view changes the box.
    run("box.upperBound.Set(4, 6);");
    // Set on the upperBound view writes straight into the native upper corner.
    EXPECT_EQ(native->upperBound, b2Vec2(4, 6));
    // Something other than a vector changes nothing.
    run("box.lowerBound = {x: 9, y: 9}; box.lowerBound = 3;");
    EXPECT_EQ(native->lowerBound, b2Vec2(-1, -2));

    // Each GetCenter call makes a new vector: ((-1 + 4) / 2, (-2 + 6) / 2) = (1.5, 2).
    EXPECT_EQ(run("var c = box.GetCenter(); [c !== box.GetCenter(), c.x, c.y].join()"), "true,1.5,2");
    // The centre is a vector of its own.
    run("c.Set(100, 100);");
    EXPECT_EQ(native->GetCenter(), b2Vec2(1.5, 2));

    const struct {
        // Valid needs lower ≤ upper on both axes and all four numbers finite.
        const char* lower;
        const char* upper;
        bool valid;
    } cases[] = {
        {"0, 0", "1, 1", true},        {"1, 0", "0, 1", false},       {"0, 1", "1, 0", false},
        {"2, 2", "2, 2", true},        {"NaN, 0", "1, 1", false},     {"0, 0", "Infinity, 1", false},
        {"-Infinity, 0", "1, 1", false},
    };
    for (const auto& c : cases) {
        run(std::string("box.lowerBound = new b2Vec2(") + c.lower + "); box.upperBound = new b2Vec2(" + c.upper + ");");
        EXPECT_EQ(run("box.IsValid()"), c.valid ? "true" : "false") << c.lower << " / " << c.upper;
    }
}

TEST_F(PhysicsTest, AViewKeepsWhatItShowsAliveAfterItsOwnerIsCollected) {
    run("var refs = []; var views = (function () {"
        "  var kept = [];"
        "  for (var i = 0; i < 50; ++i) {"
        "    var box = new b2AABB(); box.lowerBound = new b2Vec2(i, -i); refs.push(new WeakRef(box));"
        "    kept.push(box.lowerBound);"
        "  }"
        "  return kept; })();");
    // Collects, then pumps the run loop so anything released by the collection is freed.
    collect();
    // At least one box must really have been collected, or the check below would prove nothing.
    ASSERT_GT(number("refs.filter(function (r) { return r.deref() === undefined; }).length"), 0);
    // Views of collected boxes still read and write their corners.
    EXPECT_EQ(run("views.every(function (v, i) { v.Add(new b2Vec2(1, 1)); return v.x === i + 1 && v.y === 1 - i; })"),
              "true");
}

TEST_F(PhysicsTest, DefinitionsAndShapesStartWithBox2DsDefaults) {
    run("var body = new b2BodyDef(); var polygon = new b2PolygonShape(); var circle = new b2CircleShape();"
        "var fixture = new b2FixtureDef();");
    // A body definition starts as a static body at rest, awake and allowed to sleep, with
    // inertiaScale 1 and no user data.
    EXPECT_EQ(run("[body.type, body.position.x, body.position.y, body.angle, body.linearVelocity.x,"
                  " body.linearVelocity.y, body.angularVelocity, body.linearDamping, body.angularDamping,"
                  " body.allowSleep, body.awake, body.fixedRotation, body.bullet, body.active, body.inertiaScale,"
                  " typeof body.userData].join()"),
              "0,0,0,0,0,0,0,0,0,true,true,false,false,true,1,undefined");
    // m_radius holds the float b2_polygonRadius, but GetRadius truncates it to 0; the new polygon
    // has no vertices.
    EXPECT_EQ(run("[polygon.GetType(), polygon.m_type, polygon.m_radius === Math.fround(0.01), polygon.GetRadius(),"
                  " polygon.m_centroid.x, polygon.m_centroid.y, polygon.m_vertexCount, polygon.m_vertices.length].join()"),
              "1,1,true,0,0,0,0,0");
    EXPECT_EQ(number("polygon.m_radius"), static_cast<double>(b2_polygonRadius));
    EXPECT_EQ(run("[circle.GetType(), circle.m_type, circle.m_radius, circle.GetRadius(), circle.m_p.x, circle.m_p.y].join()"),
              "0,0,0,0,0,0");
    EXPECT_EQ(run("[fixture.friction === Math.fround(0.2), fixture.restitution, fixture.density].join()"), "true,0,0");
    const b2FixtureDef* definition = native<JS_FixtureDef>("fixture")->m_b2FixtureDef();
    // The native definition starts with no shape, is not a sensor, has category 1, has all 16 mask
    // bits set and has group 0.
    EXPECT_EQ(definition->shape, nullptr);
    EXPECT_FALSE(definition->isSensor);
    EXPECT_EQ(definition->filter.categoryBits, 1);
    EXPECT_EQ(definition->filter.maskBits, 0xFFFF);
    EXPECT_EQ(definition->filter.groupIndex, 0);
    // Every physics class answers Log with nothing.
    EXPECT_EQ(run("[body, polygon, circle, fixture, new b2AABB(), new b2Vec2()].map(function (o) {"
                  " return typeof o.Log('x'); }).join()"),
              "undefined,undefined,undefined,undefined,undefined,undefined");
}

TEST_F(PhysicsTest, BodyDefinitionsStoreWhatBox2DReads) {
    // Numbers written to flags are taken as booleans: 0 is false and 2 is true. active = 0 clears
    // b2BodyDef::enabled.
    run("var body = new b2BodyDef(); var position = body.position;"
        "body.position = new b2Vec2(1, 2); body.linearVelocity = new b2Vec2(-3, 4); body.linearVelocity.x = -5;"
        "body.angle = 0.5; body.angularVelocity = 2; body.linearDamping = 0.25; body.angularDamping = 0.75;"
        "body.allowSleep = 0; body.awake = false; body.fixedRotation = 2; body.bullet = true; body.active = 0;"
        "body.inertiaScale = 3; body.userData = {name: 'ship'};");
    const JS_BodyDef* binding = native<JS_BodyDef>("body");
    const b2BodyDef& definition = *binding->m_b2BodyDef();
    EXPECT_EQ(definition.position, b2Vec2(1, 2));
    EXPECT_EQ(definition.linearVelocity, b2Vec2(-5, 4));
    EXPECT_EQ(definition.angle, 0.5f);
    EXPECT_EQ(definition.angularVelocity, 2.0f);
    EXPECT_EQ(definition.linearDamping, 0.25f);
    EXPECT_EQ(definition.angularDamping, 0.75f);
    EXPECT_FALSE(definition.allowSleep);
    EXPECT_FALSE(definition.awake);
    EXPECT_TRUE(definition.fixedRotation);
    EXPECT_TRUE(definition.bullet);
    EXPECT_FALSE(definition.enabled);
    // inertiaScale is read from the binding, not from b2BodyDef.
    EXPECT_EQ(binding->inertiaScale(), 3.0f);
    // userData stays on the script side; the native pointer stays 0.
    EXPECT_EQ(definition.userData.pointer, 0u);
    EXPECT_EQ(run("[body.position === position, body.userData.name, body.fixedRotation, body.active].join()"),
              "true,ship,true,false");

    // Only Box2D's three body types are taken.
    const struct {
        const char* written;
        int read;
    } types[] = {{"2", 2}, {"1", 1}, {"3", 1}, {"-1", 1}, {"0", 0}, {"2.9", 2}, {"'x'", 0}, {"1e20", 0}};
    for (const auto& type : types) {
        run(std::string("body.type = ") + type.written + ";");
        EXPECT_EQ(number("body.type"), type.read) << type.written;
        EXPECT_EQ(static_cast<int>(definition.type), type.read) << type.written;
    }
}

// The same shape made by Box2D itself.
void expectSamePolygon(const b2PolygonShape& shown, const b2PolygonShape& expected) {
    ASSERT_EQ(shown.m_count, expected.m_count);
    for (int i = 0; i < expected.m_count; ++i) {
        EXPECT_EQ(shown.m_vertices[i], expected.m_vertices[i]) << i;
        EXPECT_EQ(shown.m_normals[i], expected.m_normals[i]) << i;
    }
    EXPECT_EQ(shown.m_centroid, expected.m_centroid);
    EXPECT_EQ(shown.m_radius, expected.m_radius);
}

TEST_F(PhysicsTest, PolygonsAreSetAsBox2DSetsThem) {
    run("var box = new b2PolygonShape(); box.SetAsBox(2, 0.5);");
    const b2PolygonShape* polygon = native<JS_PolygonShape>("box")->m_b2PolygonShape();
    b2PolygonShape expected;
    expected.SetAsBox(2, 0.5);
    expectSamePolygon(*polygon, expected);
    // Box2D orders the corners counterclockwise from (-hx, -hy), so vertex 2 is (2, 0.5) and
    // normal 1 points along +x.
    EXPECT_EQ(number("box.m_vertices[2].x"), 2);
    EXPECT_EQ(number("box.m_normals[1].x"), 1);

    // Three arguments, or a centre that is no vector, leave the shape as it was.
    run("box.SetAsBox(5, 5, new b2Vec2(1, 1)); box.SetAsBox(5, 5, {x: 1, y: 1}, 0.3); box.SetAsBox(5);");
    expectSamePolygon(*polygon, expected);

    // A box of half size 1 by 3, centred at (4, -1) and rotated by 0.7, matches Box2D, and its
    // centroid is that centre.
    run("box.SetAsBox(1, 3, new b2Vec2(4, -1), 0.7);");
    expected.SetAsBox(1, 3, b2Vec2(4, -1), 0.7f);
    expectSamePolygon(*polygon, expected);
    expectVector("box.m_centroid", b2Vec2(4, -1));
    EXPECT_EQ(number("box.m_vertexCount"), 4);
}

TEST_F(PhysicsTest, AnEdgeShowsTwoVerticesAndMakesFixturesFromAnEdgeShape) {
    run("var edge = new b2PolygonShape(); edge.SetAsEdge(new b2Vec2(-1, 2), new b2Vec2(3, 5));");
    // An edge keeps the polygon type 1 and has two vertices and two normals.
    EXPECT_EQ(run("[edge.m_vertexCount, edge.m_vertices.length, edge.m_normals.length, edge.GetType(), edge.m_type].join()"),
              "2,2,2,1,1");
    expectVector("edge.m_vertices[0]", b2Vec2(-1, 2));
    expectVector("edge.m_vertices[1]", b2Vec2(3, 5));
    // The centroid is the midpoint: ((-1 + 3) / 2, (2 + 5) / 2) = (1, 3.5).
    expectVector("edge.m_centroid", b2Vec2(1, 3.5));
    // The edge runs (4, 3); crossing it with 1 gives (3, -4), and normalizing by the length 5
    // gives (0.6, -0.8). The second normal is the opposite.
    b2Vec2 normal = b2Cross(b2Vec2(4, 3), 1.0f);
    normal.Normalize();
    expectVector("edge.m_normals[0]", normal);
    expectVector("edge.m_normals[1]", -normal);
    EXPECT_EQ(normal, b2Vec2(0.6f, -0.8f));

    // A fixture definition of the edge hands Box2D a two-sided edge over the two vertices.
    run("var fixture = new b2FixtureDef(); fixture.shape = edge;");
    // The definition's native shape is a b2EdgeShape built from the two vertices, not the polygon
    // itself.
    const b2Shape* shape = native<JS_FixtureDef>("fixture")->m_b2FixtureDef()->shape;
    ASSERT_EQ(shape->GetType(), b2Shape::e_edge);
    const auto* edgeShape = static_cast<const b2EdgeShape*>(shape);
    EXPECT_EQ(edgeShape->m_vertex1, b2Vec2(-1, 2));
    EXPECT_EQ(edgeShape->m_vertex2, b2Vec2(3, 5));
    EXPECT_FALSE(edgeShape->m_oneSided);
    // A box set afterwards makes the definition's shape a polygon again.
    run("edge.SetAsBox(1, 1);");
    EXPECT_EQ(native<JS_FixtureDef>("fixture")->m_b2FixtureDef()->shape->GetType(), b2Shape::e_polygon);
    // Arguments that are not two vectors do nothing.
    run("edge.SetAsEdge(new b2Vec2(0, 0)); edge.SetAsEdge(new b2Vec2(0, 0), {x: 1, y: 1});");
    // The ignored calls leave the 4 vertices of the earlier SetAsBox.
    EXPECT_EQ(number("edge.m_vertexCount"), 4);
}

TEST_F(PhysicsTest, PolygonArraysAreWrittenElementByElement) {
    run("var shape = new b2PolygonShape();"
        "shape.m_vertices = [new b2Vec2(0, 0), new b2Vec2(2, 0), new b2Vec2(0, 3)];"
        "var vertices = shape.m_vertices;");
    // Assigning an array copies its vectors and sets the count to 3.
    EXPECT_EQ(run("[shape.m_vertexCount, vertices.length, vertices[2].y].join()"), "3,3,3");
    // The views write through, and a second read gives the same views in a new array.
    run("vertices[1].x = 7;");
    const b2PolygonShape* polygon = native<JS_PolygonShape>("shape")->m_b2PolygonShape();
    EXPECT_EQ(polygon->m_vertices[1], b2Vec2(7, 0));
    // Each read makes a new array, but the element at each index is the same view.
    EXPECT_EQ(run("[shape.m_vertices !== vertices, shape.m_vertices[1] === vertices[1]].join()"), "true,true");
    // Normals are written the same way and set the count too; neither recomputes the other.
    run("shape.m_normals = [new b2Vec2(0, -1), new b2Vec2(1, 0)];");
    EXPECT_EQ(polygon->m_count, 2);
    EXPECT_EQ(polygon->m_normals[1], b2Vec2(1, 0));
    // The normals write set the count to 2, but vertex 2 stays in storage unchanged.
    EXPECT_EQ(polygon->m_vertices[2], b2Vec2(0, 3));

    const struct {
        const char* array;
        int count;
    } writes[] = {
        {"[1, 2, 3, 4, 5, 6, 7, 8, 9].map(function (i) { return new b2Vec2(i, i); })", 8},
        {"[new b2Vec2(1, 1), undefined, new b2Vec2(2, 2)]", 1},
        {"[new b2Vec2(1, 1), {x: 2, y: 2}, new b2Vec2(3, 3)]", 1},
        {"[]", 0},
        {"{0: new b2Vec2(5, 5), 1: new b2Vec2(6, 6)}", 2},
    };
    for (const auto& write : writes) {
        run(std::string("shape.m_vertices = ") + write.array + ";");
        EXPECT_EQ(number("shape.m_vertexCount"), write.count) << write.array;
        EXPECT_EQ(number("shape.m_vertices.length"), write.count) << write.array;
    }
    // The last write left (6, 6) at index 1.
    EXPECT_EQ(polygon->m_vertices[1], b2Vec2(6, 6));
    // Values that are no object leave the shape as it was.
    run("shape.m_vertices = undefined; shape.m_normals = null;");
    EXPECT_EQ(polygon->m_count, 2);
}

TEST_F(PhysicsTest, CountsAndTypesStayWithinWhatBox2DHolds) {
    run("var shape = new b2PolygonShape(); var circle = new b2CircleShape();");
    const struct {
        const char* written;
        int read;
    } counts[] = {{"100", 8}, {"-5", 0}, {"3.7", 3}, {"NaN", 0}, {"'6'", 6}, {"1e12", 8}};
    for (const auto& count : counts) {
        run(std::string("shape.m_vertexCount = ") + count.written + ";");
        EXPECT_EQ(number("shape.m_vertexCount"), count.read) << count.written;
        EXPECT_EQ(number("shape.m_vertices.length"), count.read) << count.written;
    }
    // The type cannot be changed: a polygon taken for a circle would be misread by Box2D.
    EXPECT_EQ(run("shape.m_type = 0; circle.m_type = 1; [shape.m_type, shape.GetType(), circle.m_type].join()"), "1,1,0");
    EXPECT_EQ(native<JS_PolygonShape>("shape")->m_b2PolygonShape()->GetType(), b2Shape::e_polygon);

    // Radii are floats; GetRadius truncates them.
    run("circle.m_radius = 2.7; shape.SetRadius(-1.5); circle.m_p = new b2Vec2(1, -1);");
    // The radius is stored as a float, so 2.7 reads back as 2.7f.
    EXPECT_EQ(number("circle.m_radius"), static_cast<double>(2.7f));
    // GetRadius truncates toward zero: 2.7 gives 2 and -1.5 gives -1, while m_radius keeps -1.5.
    EXPECT_EQ(run("[circle.GetRadius(), shape.GetRadius(), shape.m_radius, circle.m_p.x, circle.m_p.y].join()"),
              "2,-1,-1.5,1,-1");
    run("circle.SetRadius(1e300);");
    // 1e300 does not fit in a float and becomes infinity.
    EXPECT_EQ(native<JS_CircleShape>("circle")->m_b2CircleShape()->m_radius, std::numeric_limits<float>::infinity());
}

TEST_F(PhysicsTest, AFixtureDefinitionTakesPolygonsAndCirclesOnly) {
    run("var fixture = new b2FixtureDef(); var before = fixture.shape;");
    // Before any shape, the definition gives a polygon object over nothing, whose members do nothing.
    EXPECT_EQ(run("[typeof before, before.GetType(), before.m_vertices, before.m_centroid, before.m_vertexCount,"
                  " before.GetRadius(), fixture.shape === before].join()"),
              "object,,,,,,true");
    // Writes through the placeholder do nothing and leave the native shape null.
    EXPECT_EQ(run("before.SetAsBox(1, 1); before.m_vertices = [new b2Vec2()]; before.SetRadius(3); typeof before.Log()"),
              "undefined");
    JS_FixtureDef* definition = native<JS_FixtureDef>("fixture");
    EXPECT_EQ(definition->m_b2FixtureDef()->shape, nullptr);

    run("var circle = new b2CircleShape(); circle.m_radius = 1.5; fixture.shape = circle;");
    // The definition points at the circle's own b2CircleShape, not a copy of it.
    EXPECT_EQ(definition->m_b2FixtureDef()->shape, native<JS_CircleShape>("circle")->m_b2CircleShape());
    // Read back, it is a circle object over the same circle, not the one assigned.
    EXPECT_EQ(run("var read = fixture.shape; [read !== circle, read === fixture.shape, read.GetType(), read.m_radius].join()"),
              "true,true,0,1.5");
    // Writing through the object read back changes the circle assigned.
    run("read.m_p = new b2Vec2(2, 3);");
    expectVector("circle.m_p", b2Vec2(2, 3));

    run("var box = new b2PolygonShape(); box.SetAsBox(1, 2); fixture.shape = box;");
    EXPECT_EQ(definition->m_b2FixtureDef()->shape, native<JS_PolygonShape>("box")->m_b2PolygonShape());
    EXPECT_EQ(run("[fixture.shape.GetType(), fixture.shape.m_vertexCount, fixture.shape.m_vertices[2].y].join()"), "1,4,2");

    // Anything else changes nothing.
    run("fixture.shape = new b2Vec2(1, 1); fixture.shape = {}; fixture.shape = before; fixture.shape = null;");
    EXPECT_EQ(definition->m_b2FixtureDef()->shape, native<JS_PolygonShape>("box")->m_b2PolygonShape());
    run("fixture.friction = 0.5; fixture.density = 3; fixture.restitution = 0.25;");
    // friction, density and restitution are stored as floats in the native definition.
    EXPECT_EQ(definition->m_b2FixtureDef()->friction, 0.5f);
    EXPECT_EQ(definition->m_b2FixtureDef()->density, 3.0f);
    EXPECT_EQ(definition->m_b2FixtureDef()->restitution, 0.25f);
}

TEST_F(PhysicsTest, AFixtureDefinitionKeepsItsShapeAfterTheShapeObjectIsCollected) {
    run("var refs = []; var fixtures = (function () {"
        "  var made = [];"
        "  for (var i = 0; i < 50; ++i) {"
        "    var fixture = new b2FixtureDef(); var shape = new b2PolygonShape(); shape.SetAsBox(i + 1, 1);"
        "    fixture.shape = shape; refs.push(new WeakRef(shape)); made.push(fixture);"
        "  }"
        "  return made; })();");
    // Collects the context, so that shape objects no longer reachable from script can be freed.
    collect();
    // At least one shape object must be gone, or the loop below would prove nothing.
    ASSERT_GT(number("refs.filter(function (r) { return r.deref() === undefined; }).length"), 0);
    for (int i = 0; i < 50; ++i) {
        const std::string fixture = "fixtures[" + std::to_string(i) + "]";
        const b2Shape* shape = native<JS_FixtureDef>(fixture)->m_b2FixtureDef()->shape;
        ASSERT_EQ(shape->GetType(), b2Shape::e_polygon);
        b2PolygonShape expected;
        expected.SetAsBox(static_cast<float>(i + 1), 1);
        // Each definition still holds a box of half size (i + 1) by 1, matching Box2D's own
        // SetAsBox.
        expectSamePolygon(*static_cast<const b2PolygonShape*>(shape), expected);
        // Read back in script, vertex 2's x is the half width i + 1.
        EXPECT_EQ(number(fixture + ".shape.m_vertices[2].x"), i + 1);
    }
}

}  // namespace
