#pragma once

#include "canvas/physics/JS_Vec2.h"

#include <box2d/b2_body.h>

#include <memory>

class BodyRecord;

// A body of a world. Every hand-out is a new object over the same body, which scripts tell
// apart by its user data. Its functions do nothing once the body is gone, and on one a script
// constructed.
class JS_Body : public JS_PhysicsObject {
public:
    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;
    void initWithCopy(const std::any& value, JSContextRef ctx, JSObjectRef object, bool owns) override;
    void dispose() override;

    // The object scripts get for a body of a world (see ScriptBody.h).
    static JSObjectRef make(JSContextRef ctx, const std::shared_ptr<BodyRecord>& body);
    // The native body behind a body object scripts got or constructed; null for anything else.
    static JS_Body* of(JSContextRef ctx, JSValueRef value);

    // The body's record, or null once the body is gone.
    std::shared_ptr<BodyRecord> record() const { return body_.lock(); }
    b2Body* m_b2Body() const;

    JSValueRef _func_ApplyForce(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_ApplyLinearImpulse(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_CreateFixture(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_CreateFixture2(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_GetAngle(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_GetRoundedAngle(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_GetPosition(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_SetTransform(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_GetLinearVelocity(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_GetAngularVelocity(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_SetAngularVelocity(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_GetType(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_SetUserData(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_GetUserData(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_IsAwake(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _get_userData(JSContextRef ctx);
    void _set_userData(JSContextRef ctx, JSValueRef value);

    static const JSNativeClass nativeClass;

private:
    // Box2D's force and impulse functions: a force or impulse and its point.
    using Push = void (b2Body::*)(const b2Vec2&, const b2Vec2&, bool);
    JSValueRef push(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], Push apply);
    JSValueRef fixtureObject(JSContextRef ctx, const std::shared_ptr<BodyRecord>& body, const b2FixtureDef& definition);

    std::weak_ptr<BodyRecord> body_;
    std::shared_ptr<b2Vec2> m_b2pos;
    VectorView m_position;
};
