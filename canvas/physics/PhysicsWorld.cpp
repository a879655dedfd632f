/*
 * Each PhysicsWorld owns one Box2D world and a map from each of its b2Body pointers to a shared
 * BodyRecord, and a process-wide registry maps the b2World back to its PhysicsWorld, since Box2D
 * offers no such link. Every call that changes the world checks first that it is not locked
 * mid-step, then checks its numbers against PhysicsLimits before Box2D sees them. Each BodyRecord
 * mirrors its body's position and angle into a shared pose array: the constructor, setTransform
 * and every successful step rewrite it. releaseScriptValues must run before the script context is
 * destroyed.
 */
#include "canvas/physics/PhysicsWorld.h"

#include "canvas/physics/PhysicsLimits.h"
#include "canvas/physics/b2CListener.h"
#include "platform/runtime/Log.h"

namespace {

// Box2D keeps no pointer back from its world, and the contact listener meets only Box2D objects.
std::unordered_map<const b2World*, PhysicsWorld*>& worldRecords() {
    // Built on first use; each constructor adds its world and each destructor erases it, so of()
    // gives null for a world already destroyed.
    static std::unordered_map<const b2World*, PhysicsWorld*> records;
    return records;
}

}  // namespace

// Writing in the constructor sets the live flag to 1 and the starting place before any script can
// read the pose.
BodyRecord::BodyRecord(b2Body& body) : body_(body), pose_(std::make_shared<BodyPose>()) { writePose(); }

// Zeroing only the fourth element, the live flag, reaches every script array still sharing the
// pose; the stale position and angle stay in the array.
BodyRecord::~BodyRecord() { pose_->back() = 0; }

void BodyRecord::writePose() {
    const b2Vec2& position = body_.GetPosition();
    *pose_ = {position.x, position.y, body_.GetAngle(), 1};
}

void BodyRecord::setUserData(JSContextRef ctx, JSObjectRef object) {
    userData_.set(JSContextGetGlobalContext(ctx), object);
    // Box2D's user data holds the object's address as an integer; the protection held in userData_
    // keeps that address in use until releaseUserData.
    body_.GetUserData().pointer = reinterpret_cast<uintptr_t>(object);
}

b2Fixture* BodyRecord::createFixture(const b2FixtureDef& definition) {
    // Checked before validation, so a call made during a step is refused without a log line.
    if (body_.GetWorld()->IsLocked()) return nullptr;
    if (!acceptableFixture(body_, definition)) {
        platform::logError("Physics: a fixture Box2D could not simulate was refused");
        return nullptr;
    }
    return body_.CreateFixture(&definition);
}

bool BodyRecord::setTransform(const b2Vec2& position, float angle) {
    if (body_.GetWorld()->IsLocked() || !isPhysicsVector(position) || !isPhysicsNumber(angle)) return false;
    body_.SetTransform(position, angle);
    // Outside a step nothing else refreshes the pose, so scripts would read the old place until
    // the next step.
    writePose();
    return true;
}

bool BodyRecord::push(Push apply, const b2Vec2& amount, const b2Vec2& point) {
    if (!isPhysicsVector(amount) || !isPhysicsVector(point)) return false;
    (body_.*apply)(amount, point, true);
    return true;
}

bool BodyRecord::setAngularVelocity(float velocity) {
    if (!isPhysicsNumber(velocity)) return false;
    body_.SetAngularVelocity(velocity);
    return true;
}

PhysicsWorld::PhysicsWorld(JSContextRef ctx, const b2Vec2& gravity, bool allowSleeping)
    : context_(JSContextGetGlobalContext(ctx)), world_(isPhysicsVector(gravity) ? gravity : b2Vec2(0.0f, 0.0f)) {
    world_.SetAllowSleeping(allowSleeping);
    worldRecords()[&world_] = this;
}

PhysicsWorld::~PhysicsWorld() { worldRecords().erase(&world_); }

PhysicsWorld* PhysicsWorld::of(const b2World* world) {
    const auto found = worldRecords().find(world);
    return found == worldRecords().end() ? nullptr : found->second;
}

std::shared_ptr<BodyRecord> PhysicsWorld::createBody(const b2BodyDef& definition, JSObjectRef userData) {
    if (world_.IsLocked()) return nullptr;
    if (!acceptableBody(definition)) {
        platform::logError("Physics: a body definition Box2D could not simulate was refused");
        return nullptr;
    }
    b2Body* body = world_.CreateBody(&definition);
    // The pose inside the record is shared, so script arrays over it outlive the record.
    auto record = std::make_shared<BodyRecord>(*body);
    if (userData) record->setUserData(context_, userData);
    bodies_.emplace(body, record);
    return record;
}

bool PhysicsWorld::destroyBody(const std::shared_ptr<BodyRecord>& record) {
    // Comparing with this world's own entry rejects a record of another world and one already
    // removed here.
    if (world_.IsLocked() || !record || recordOf(&record->body()) != record) return false;
    b2Body* body = &record->body();
    // Erased from the map before Box2D frees the body; the caller's shared pointer keeps the
    // record itself alive through this call.
    bodies_.erase(body);
    world_.DestroyBody(body);
    return true;
}

std::shared_ptr<BodyRecord> PhysicsWorld::recordOf(const b2Body* body) const {
    const auto found = bodies_.find(body);
    return found == bodies_.end() ? nullptr : found->second;
}

void PhysicsWorld::setContactListener(std::shared_ptr<b2CListener> listener) {
    // The previous listener is released only after the world points at the new one.
    world_.SetContactListener(listener.get());
    listener_ = std::move(listener);
}

bool PhysicsWorld::step(float timeStep, int velocityIterations, int positionIterations) {
    if (world_.IsLocked() || !acceptableStep(timeStep, velocityIterations, positionIterations)) return false;
    world_.Step(timeStep, velocityIterations, positionIterations);
    // Step moves bodies only inside Box2D; copying the results here is what makes scripts see
    // them.
    writePoses();
    return true;
}

void PhysicsWorld::writePoses() {
    for (const auto& [body, record] : bodies_) record->writePose();
}

void PhysicsWorld::releaseScriptValues() {
    for (const auto& [body, record] : bodies_) record->releaseUserData();
    // With the context cleared as well, bodyMaker will not build a new maker for this world.
    bodyMaker_.reset();
    context_ = nullptr;
}
