#include "canvas/physics/PhysicsLimits.h"

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kLargest = 1e6f;
// Inverse masses and inertias up to kLargest squared: a step then moves a body by at most
// kLargest^4 before Box2D clamps its speed, which a float still holds.
constexpr float kSmallestMass = 1 / (kLargest * kLargest);
// Box2D takes the inertia about the centre as the inertia about the body's origin less the
// mass times the squared distance between them: a small fixture far from the origin leaves no
// precision in that difference, and a rounding below zero aborts. Keeps a sixteenth of the
// float's precision at least.
constexpr float kInertiaPrecision = 16 * std::numeric_limits<float>::epsilon();
constexpr int kMostIterations = 1000;

bool isSize(float value) { return isPhysicsNumber(value) && value >= 0; }

// The area as b2PolygonShape::ComputeMass sums it, from triangles about the first vertex; it
// asserts that the area exceeds the epsilon, which a clockwise polygon fails too.
float polygonArea(const b2PolygonShape& polygon) {
    float area = 0;
    for (int i = 1; i + 1 < polygon.m_count; ++i) {
        const b2Vec2 e1 = polygon.m_vertices[i] - polygon.m_vertices[0];
        const b2Vec2 e2 = polygon.m_vertices[i + 1] - polygon.m_vertices[0];
        area += 0.5f * b2Cross(e1, e2);
    }
    return area;
}

bool acceptablePolygon(const b2PolygonShape& polygon) {
    if (polygon.m_count < 3 || polygon.m_count > b2_maxPolygonVertices) return false;
    for (int i = 0; i < polygon.m_count; ++i) {
        if (!isPhysicsVector(polygon.m_vertices[i]) || !isPhysicsVector(polygon.m_normals[i])) return false;
    }
    return isPhysicsVector(polygon.m_centroid) && polygonArea(polygon) > b2_epsilon;
}

// Box2D's edge collision divides by the squared length.
bool acceptableEdge(const b2EdgeShape& edge) {
    return isPhysicsVector(edge.m_vertex1) && isPhysicsVector(edge.m_vertex2) &&
           b2Distance(edge.m_vertex1, edge.m_vertex2) >= b2_linearSlop;
}

bool acceptableShape(const b2Shape& shape) {
    if (!isSize(shape.m_radius)) return false;
    switch (shape.GetType()) {
        case b2Shape::e_circle:
            return isPhysicsVector(static_cast<const b2CircleShape&>(shape).m_p);
        case b2Shape::e_polygon:
            return acceptablePolygon(static_cast<const b2PolygonShape&>(shape));
        case b2Shape::e_edge:
            return acceptableEdge(static_cast<const b2EdgeShape&>(shape));
        default:
            return false;
    }
}

// b2Body::ResetMassData's sums, in its order (the new fixture heads the body's list), for a
// dynamic body; other bodies have no mass.
bool acceptableMass(const b2Body& body, const b2FixtureDef& definition) {
    if (body.GetType() != b2_dynamicBody || definition.density == 0) return true;
    float mass = 0;
    float inertia = 0;
    b2Vec2 centre(0, 0);
    const auto add = [&](const b2Shape& shape, float density) {
        if (density == 0) return;
        b2MassData data;
        shape.ComputeMass(&data, density);
        mass += data.mass;
        centre += data.mass * data.center;
        inertia += data.I;
    };
    add(*definition.shape, definition.density);
    for (const b2Fixture* fixture = body.GetFixtureList(); fixture; fixture = fixture->GetNext()) {
        add(*fixture->GetShape(), fixture->GetDensity());
    }
    if (mass == 0) return true;
    if (!std::isfinite(mass) || mass < kSmallestMass || !std::isfinite(inertia)) return false;
    centre *= 1 / mass;
    if (inertia <= 0 || body.IsFixedRotation()) return true;
    const float aboutCentre = inertia - mass * b2Dot(centre, centre);
    return aboutCentre >= kSmallestMass && aboutCentre >= kInertiaPrecision * inertia;
}

}  // namespace

bool isPhysicsNumber(float value) { return std::isfinite(value) && std::fabs(value) <= kLargest; }

bool isPhysicsVector(const b2Vec2& vector) { return isPhysicsNumber(vector.x) && isPhysicsNumber(vector.y); }

bool acceptableBody(const b2BodyDef& definition) {
    return isPhysicsVector(definition.position) && isPhysicsNumber(definition.angle) &&
           isPhysicsVector(definition.linearVelocity) && isPhysicsNumber(definition.angularVelocity) &&
           isSize(definition.linearDamping) && isSize(definition.angularDamping) &&
           isPhysicsNumber(definition.gravityScale);
}

bool acceptableFixture(const b2Body& body, const b2FixtureDef& definition) {
    return definition.shape && isSize(definition.density) && isSize(definition.friction) &&
           isSize(definition.restitution) && acceptableShape(*definition.shape) && acceptableMass(body, definition);
}

bool acceptableStep(float timeStep, int velocityIterations, int positionIterations) {
    const bool timeAcceptable = timeStep == 0 || (timeStep >= 1 / kLargest && timeStep <= kLargest);
    const auto iterationsAcceptable = [](int count) { return count >= 0 && count <= kMostIterations; };
    return timeAcceptable && iterationsAcceptable(velocityIterations) && iterationsAcceptable(positionIterations);
}
