#pragma once

#include "canvas/ProtectedCallback.h"
#include "canvas/physics/ScriptBody.h"

#include <JavaScriptCore/JavaScript.h>
#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <memory>
#include <unordered_map>

class b2CListener;

// A body of a world as the bindings know it: it lives exactly as long as its Box2D body, so
// script objects that hold it weakly notice when the body is gone. It keeps the body's user
// data, which Box2D's user-data pointer also refers to, protected from collection.
class BodyRecord {
public:
    explicit BodyRecord(b2Body& body);
    // The pose tells scripts that the body is gone.
    ~BodyRecord();
    BodyRecord(const BodyRecord&) = delete;
    BodyRecord& operator=(const BodyRecord&) = delete;

    b2Body& body() const { return body_; }
    const std::shared_ptr<BodyPose>& pose() const { return pose_; }
    // Copies the body's position and angle to the pose; every change of them natively does.
    void writePose();
    JSObjectRef userData() const { return userData_.get(); }
    void setUserData(JSContextRef ctx, JSObjectRef object);
    void releaseUserData() { userData_.reset(); }

    // A fixture on this body, or null (logged) where Box2D would assert or could not step it
    // (acceptableFixture), and in a locked world.
    b2Fixture* createFixture(const b2FixtureDef& definition);
    // Box2D's SetTransform; false (nothing changed) while the world steps or for a position or
    // angle out of physics' range.
    bool setTransform(const b2Vec2& position, float angle);
    // Box2D's ApplyForce or ApplyLinearImpulse, waking the body; false (nothing done) for an
    // amount or point out of physics' range, which would carry infinities into the solver.
    using Push = void (b2Body::*)(const b2Vec2&, const b2Vec2&, bool);
    bool push(Push apply, const b2Vec2& amount, const b2Vec2& point);
    // Box2D's SetAngularVelocity; false (nothing done) for a speed out of physics' range.
    bool setAngularVelocity(float velocity);

private:
    b2Body& body_;
    std::shared_ptr<BodyPose> pose_;
    ProtectedCallback userData_;
};

// One Box2D world with the records of its bodies, owned by the script object that made it.
// Everything here runs on the main thread.
class PhysicsWorld {
public:
    // A gravity out of physics' range, which would carry infinities into every body, is none.
    PhysicsWorld(JSContextRef ctx, const b2Vec2& gravity, bool allowSleeping);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The record keeper of a Box2D world made here; null for any other.
    static PhysicsWorld* of(const b2World* world);

    b2World& world() { return world_; }
    // The context of the host view that owns the world; null once it was let go.
    JSGlobalContextRef context() const { return context_; }

    // A new body with the user data (may be null), or null in a locked world and (logged) for a
    // definition Box2D would assert on or could not step (acceptableBody).
    std::shared_ptr<BodyRecord> createBody(const b2BodyDef& definition, JSObjectRef userData);
    // Destroys a body of this world; false (nothing changed) for one of another world or one
    // already gone, and while the world steps.
    bool destroyBody(const std::shared_ptr<BodyRecord>& record);
    std::shared_ptr<BodyRecord> recordOf(const b2Body* body) const;

    // The listener stays alive as long as the world may call it.
    void setContactListener(std::shared_ptr<b2CListener> listener);
    // Box2D's Step; false (nothing done) while the world steps already or for a step it could
    // not take (acceptableStep).
    bool step(float timeStep, int velocityIterations, int positionIterations);

    // Brings the poses of all bodies up to date, as a step leaves them and before script runs
    // inside a step.
    void writePoses();
    // Where makeScriptBody keeps its maker for this world's context.
    ProtectedCallback& bodyMaker() { return bodyMaker_; }

    // Lets go of every script value, before the context goes.
    void releaseScriptValues();

private:
    JSGlobalContextRef context_;
    ProtectedCallback bodyMaker_;
    std::shared_ptr<b2CListener> listener_;
    b2World world_;
    std::unordered_map<const b2Body*, std::shared_ptr<BodyRecord>> bodies_;
};
