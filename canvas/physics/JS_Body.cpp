/*
 * Binds a Box2D body, held by a world's BodyRecord, to scripts. A body object keeps only a weak
 * reference to the record, so each function first locks it through record(). When the body is
 * gone, or the object was constructed by a script and has no record, the function does nothing and
 * returns null. Objects for world bodies come from make, which builds the native through
 * VividCanvas::copyConstructor and then wraps it with makeScriptBody; of turns either kind of
 * script value back into its native. Forces, transforms, velocities, fixtures and user data go
 * through the record rather than straight to b2Body.
 */
#include "canvas/physics/JS_Body.h"

#include "canvas/VividCanvas.h"
#include "canvas/physics/JS_Fixture.h"
#include "canvas/physics/JS_FixtureDef.h"
#include "canvas/physics/PhysicsWorld.h"

#include <cmath>

// User data can be reached both as the userData property and through GetUserData and SetUserData,
// which use the same getter and setter.
const JSNativeClass JS_Body::nativeClass{
    "JS_Body",
    ::make<JS_Body>,
    {jsFunction<&JS_Body::_func_ApplyForce>("ApplyForce"),
     jsFunction<&JS_Body::_func_ApplyLinearImpulse>("ApplyLinearImpulse"),
     jsFunction<&JS_Body::_func_CreateFixture>("CreateFixture"),
     jsFunction<&JS_Body::_func_CreateFixture2>("CreateFixture2"), jsFunction<&JS_Body::_func_GetAngle>("GetAngle"),
     jsFunction<&JS_Body::_func_GetRoundedAngle>("GetRoundedAngle"),
     jsFunction<&JS_Body::_func_GetPosition>("GetPosition"),
     jsFunction<&JS_Body::_func_SetTransform>("SetTransform"),
     jsFunction<&JS_Body::_func_GetLinearVelocity>("GetLinearVelocity"),
     jsFunction<&JS_Body::_func_GetAngularVelocity>("GetAngularVelocity"),
     jsFunction<&JS_Body::_func_SetAngularVelocity>("SetAngularVelocity"),
     jsFunction<&JS_Body::_func_GetType>("GetType"), jsFunction<&JS_Body::_func_SetUserData>("SetUserData"),
     jsFunction<&JS_Body::_func_GetUserData>("GetUserData"), jsFunction<&JS_Body::_func_IsAwake>("IsAwake")},
    {jsProperty<&JS_Body::_get_userData, &JS_Body::_set_userData>("userData")},
    &JS_PhysicsObject::nativeClass};

void JS_Body::initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) {
    JS_PhysicsObject::initWithContext(ctx, object, argc, argv);
    // A body a script constructs gets no record: body_ stays empty, so every function below
    // returns null. m_b2pos is created here and in initWithCopy, so it is never null when
    // GetPosition writes to it.
    m_b2pos = std::make_shared<b2Vec2>(0.0f, 0.0f);
}

void JS_Body::initWithCopy(const std::any& value, JSContextRef ctx, JSObjectRef object, bool owns) {
    JS_PhysicsObject::initWithCopy(value, ctx, object, owns);
    // Only a std::shared_ptr<BodyRecord> payload sets body_. Any other payload leaves it empty,
    // which gives a body that does nothing.
    if (const auto* body = std::any_cast<std::shared_ptr<BodyRecord>>(&value)) body_ = *body;
    m_b2pos = std::make_shared<b2Vec2>(0.0f, 0.0f);
}

void JS_Body::dispose() {
    // The position view is released before the base's dispose runs.
    m_position.release();
    JS_PhysicsObject::dispose();
}

JSObjectRef JS_Body::make(JSContextRef ctx, const std::shared_ptr<BodyRecord>& body) {
    // The result is null if the body's b2World has no PhysicsWorld or copyConstructor finds no
    // canvas for ctx. The native gets the record with shouldDelete set to false.
    PhysicsWorld* world = PhysicsWorld::of(body->body().GetWorld());
    const JSObjectRef native = world ? VividCanvas::copyConstructor(ctx, nativeClass, body, false) : nullptr;
    // The native is passed to makeScriptBody together with the record's pose.
    return native ? makeScriptBody(ctx, *world, native, body->pose()) : nullptr;
}

JS_Body* JS_Body::of(JSContextRef ctx, JSValueRef value) {
    // The value is tried directly first, then whatever nativeBodyOf yields for it, so a
    // script-side body wrapper resolves too. Anything else gives null.
    auto* body = nativeObject<JS_Body>(ctx, value);
    return body ? body : nativeObject<JS_Body>(ctx, nativeBodyOf(ctx, value));
}

b2Body* JS_Body::m_b2Body() const {
    const auto body = record();
    return body ? &body->body() : nullptr;
}

// Members read their arguments before their body: reading one may run script, which may destroy it.
JSValueRef JS_Body::push(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], Push apply) {
    // With fewer than two arguments nothing is read and nothing is applied. The NAN placeholder is
    // only taken when amountRead is null, and then point is null too.
    const b2Vec2* amountRead = argc >= 2 ? scriptVector(ctx, argv[0]) : nullptr;
    // The amount is copied out before the point is read, because that read may run script.
    const b2Vec2 amount = amountRead ? *amountRead : b2Vec2(NAN, NAN);
    const b2Vec2* point = amountRead ? scriptVector(ctx, argv[1]) : nullptr;
    // The record is locked only after both reads, so a body that script destroyed during a read
    // counts as gone.
    const auto body = point ? record() : nullptr;
    if (body) body->push(apply, amount, *point);
    return nullptr;
}

JSValueRef JS_Body::_func_ApplyForce(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // b2Body's own member is handed on, and BodyRecord::push applies it with the amount and the
    // point.
    return push(ctx, argc, argv, &b2Body::ApplyForce);
}

JSValueRef JS_Body::_func_ApplyLinearImpulse(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    return push(ctx, argc, argv, &b2Body::ApplyLinearImpulse);
}

JSValueRef JS_Body::fixtureObject(JSContextRef ctx, const std::shared_ptr<BodyRecord>& body,
                                  const b2FixtureDef& definition) {
    // If the record makes no fixture the result is null; otherwise the fixture is wrapped with its
    // record as owner.
    b2Fixture* fixture = body->createFixture(definition);
    return fixture ? JS_Fixture::make(ctx, body, fixture) : nullptr;
}

JSValueRef JS_Body::_func_CreateFixture(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const auto body = record();
    // The first argument must be a FixtureDef native. Anything else, no argument or no body gives
    // null.
    auto* definition = body && argc >= 1 ? nativeObject<JS_FixtureDef>(ctx, argv[0]) : nullptr;
    return definition ? fixtureObject(ctx, body, *definition->m_b2FixtureDef()) : nullptr;
}

JSValueRef JS_Body::_func_CreateFixture2(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // Takes a shape and an optional density; any other argument count returns null.
    if (argc < 1 || argc > 2) return nullptr;
    // The density is read before the record is locked, since reading may run script. Without a
    // second argument the density is 0.
    const float density = argc == 2 ? scriptFloat(ctx, argv[1]) : 0.0f;
    const auto body = record();
    if (!body) return nullptr;
    b2FixtureDef definition;
    // A polygon counts only if shared() is non-null, in which case its fixtureShape is used. If
    // the argument is neither a polygon nor a circle, the shape keeps b2FixtureDef's default.
    if (auto* polygon = nativeObject<JS_PolygonShape>(ctx, argv[0]); polygon && polygon->shared()) {
        definition.shape = polygon->shared()->fixtureShape();
    } else if (auto* circle = nativeObject<JS_CircleShape>(ctx, argv[0])) {
        definition.shape = circle->m_b2CircleShape();
    }
    definition.density = density;
    return fixtureObject(ctx, body, definition);
}

// Box2D angles are in radians.
JSValueRef JS_Body::_func_GetAngle(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    const b2Body* body = m_b2Body();
    return body ? JSValueMakeNumber(ctx, body->GetAngle()) : nullptr;
}

// Rounded in single precision, halves away from zero.
JSValueRef JS_Body::_func_GetRoundedAngle(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // The argument is the number of decimal places to keep. For example, 2 gives scale 100, and an
    // angle of 1.23456 becomes round(123.456) / 100 = 1.23.
    if (argc < 1) return nullptr;
    // The digit count is read before the body is looked up, since reading may run script. A count
    // of 0 gives scale 1, which rounds to a whole radian.
    const auto scale = static_cast<float>(scriptNumberToInt(std::pow(10.0, scriptInt(ctx, argv[0]))));
    const b2Body* body = m_b2Body();
    if (!body) return nullptr;
    return JSValueMakeNumber(ctx, std::round(scale * body->GetAngle()) / scale);
}

JSValueRef JS_Body::_func_GetPosition(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    const b2Body* body = m_b2Body();
    if (!body) return nullptr;
    *m_b2pos = body->GetPosition();
    return m_position.get(ctx, m_b2pos);
}

JSValueRef JS_Body::_func_SetTransform(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // As in push, the position is copied out before the angle is read, and the record is locked
    // only after both reads.
    const b2Vec2* positionRead = argc >= 2 ? scriptVector(ctx, argv[0]) : nullptr;
    if (!positionRead) return nullptr;
    const b2Vec2 position = *positionRead;
    const float angle = scriptFloat(ctx, argv[1]);
    if (const auto body = record()) body->setTransform(position, angle);
    return nullptr;
}

JSValueRef JS_Body::_func_GetLinearVelocity(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    const b2Body* body = m_b2Body();
    // The velocity is copied into a new b2Vec2 rather than viewed.
    return body ? JS_Vec2::make(ctx, std::make_shared<b2Vec2>(body->GetLinearVelocity()), true) : nullptr;
}

JSValueRef JS_Body::_func_GetAngularVelocity(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    const b2Body* body = m_b2Body();
    return body ? JSValueMakeNumber(ctx, body->GetAngularVelocity()) : nullptr;
}

JSValueRef JS_Body::_func_SetAngularVelocity(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // The argument is read before the record is locked, since reading may run script.
    const float velocity = argc >= 1 ? scriptFloat(ctx, argv[0]) : NAN;
    if (const auto body = record()) body->setAngularVelocity(velocity);
    return nullptr;
}

JSValueRef JS_Body::_func_GetType(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    const b2Body* body = m_b2Body();
    // The b2BodyType enum is returned as its number.
    return body ? JSValueMakeNumber(ctx, body->GetType()) : nullptr;
}

JSValueRef JS_Body::_func_SetUserData(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // With no argument, nothing happens.
    if (argc >= 1) _set_userData(ctx, argv[0]);
    return nullptr;
}

JSValueRef JS_Body::_func_GetUserData(JSContextRef ctx, std::size_t, const JSValueRef[]) { return _get_userData(ctx); }

JSValueRef JS_Body::_func_IsAwake(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    const b2Body* body = m_b2Body();
    return body ? JSValueMakeBoolean(ctx, body->IsAwake()) : nullptr;
}

JSValueRef JS_Body::_get_userData(JSContextRef) {
    const auto body = record();
    // The user data lives on the record, so every object over the same body sees the same value,
    // and null is returned once the body is gone.
    return body ? body->userData() : nullptr;
}

void JS_Body::_set_userData(JSContextRef ctx, JSValueRef value) {
    const auto body = record();
    // Values that are not objects are ignored, so a script cannot set the user data to a primitive
    // or to null.
    if (body && JSValueIsObject(ctx, value)) body->setUserData(ctx, JSValueToObject(ctx, value, nullptr));
}
