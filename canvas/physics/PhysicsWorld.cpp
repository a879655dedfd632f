#include "canvas/physics/PhysicsWorld.h"

#include "canvas/physics/b2CListener.h"

#include <box2d/b2_polygon_shape.h>

#include <cmath>

namespace {

// Box2D keeps no pointer back from its world, and the contact listener meets only Box2D objects.
std::unordered_map<const b2World*, PhysicsWorld*>& worldRecords() {
    static std::unordered_map<const b2World*, PhysicsWorld*> records;
    return records;
}

bool finite(float value) { return std::isfinite(value); }

bool acceptableDamping(float damping) { return finite(damping) && damping >= 0; }

// What b2Body's constructor asserts on.
bool acceptableBody(const b2BodyDef& definition) {
    return definition.position.IsValid() && finite(definition.angle) && definition.linearVelocity.IsValid() &&
           finite(definition.angularVelocity) && acceptableDamping(definition.linearDamping) &&
           acceptableDamping(definition.angularDamping) && finite(definition.gravityScale);
}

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

// What b2Fixture and the shape's mass computation assert on.
bool acceptableFixture(const b2FixtureDef& definition) {
    if (!definition.shape || !finite(definition.density) || definition.density < 0) return false;
    if (definition.shape->GetType() != b2Shape::e_polygon) return true;
    const auto& polygon = static_cast<const b2PolygonShape&>(*definition.shape);
    return polygon.m_count >= 3 && polygonArea(polygon) > b2_epsilon;
}

}  // namespace

BodyRecord::BodyRecord(b2Body& body) : body_(body), pose_(std::make_shared<BodyPose>()) { writePose(); }

BodyRecord::~BodyRecord() { pose_->back() = 0; }

void BodyRecord::writePose() {
    const b2Vec2& position = body_.GetPosition();
    *pose_ = {position.x, position.y, body_.GetAngle(), 1};
}

void BodyRecord::setUserData(JSContextRef ctx, JSObjectRef object) {
    userData_.set(JSContextGetGlobalContext(ctx), object);
    body_.GetUserData().pointer = reinterpret_cast<uintptr_t>(object);
}

b2Fixture* BodyRecord::createFixture(const b2FixtureDef& definition) {
    if (body_.GetWorld()->IsLocked() || !acceptableFixture(definition)) return nullptr;
    return body_.CreateFixture(&definition);
}

bool BodyRecord::setTransform(const b2Vec2& position, float angle) {
    if (body_.GetWorld()->IsLocked() || !position.IsValid() || !finite(angle)) return false;
    body_.SetTransform(position, angle);
    writePose();
    return true;
}

PhysicsWorld::PhysicsWorld(JSContextRef ctx, const b2Vec2& gravity, bool allowSleeping)
    : context_(JSContextGetGlobalContext(ctx)), world_(gravity) {
    world_.SetAllowSleeping(allowSleeping);
    worldRecords()[&world_] = this;
}

PhysicsWorld::~PhysicsWorld() { worldRecords().erase(&world_); }

PhysicsWorld* PhysicsWorld::of(const b2World* world) {
    const auto found = worldRecords().find(world);
    return found == worldRecords().end() ? nullptr : found->second;
}

std::shared_ptr<BodyRecord> PhysicsWorld::createBody(const b2BodyDef& definition, JSObjectRef userData) {
    if (world_.IsLocked() || !acceptableBody(definition)) return nullptr;
    b2Body* body = world_.CreateBody(&definition);
    auto record = std::make_shared<BodyRecord>(*body);
    if (userData) record->setUserData(context_, userData);
    bodies_.emplace(body, record);
    return record;
}

bool PhysicsWorld::destroyBody(const std::shared_ptr<BodyRecord>& record) {
    if (world_.IsLocked() || !record || recordOf(&record->body()) != record) return false;
    b2Body* body = &record->body();
    bodies_.erase(body);
    world_.DestroyBody(body);
    return true;
}

std::shared_ptr<BodyRecord> PhysicsWorld::recordOf(const b2Body* body) const {
    const auto found = bodies_.find(body);
    return found == bodies_.end() ? nullptr : found->second;
}

void PhysicsWorld::setContactListener(std::shared_ptr<b2CListener> listener) {
    world_.SetContactListener(listener.get());
    listener_ = std::move(listener);
}

bool PhysicsWorld::step(float timeStep, int velocityIterations, int positionIterations) {
    if (world_.IsLocked() || !finite(timeStep)) return false;
    world_.Step(timeStep, velocityIterations, positionIterations);
    writePoses();
    return true;
}

void PhysicsWorld::writePoses() {
    for (const auto& [body, record] : bodies_) record->writePose();
}

void PhysicsWorld::releaseScriptValues() {
    for (const auto& [body, record] : bodies_) record->releaseUserData();
    bodyMaker_.reset();
    context_ = nullptr;
}
