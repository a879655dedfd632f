/*
 * Binds a Box2D world that scripts create, step and fill with bodies. initWithContext makes the
 * owned PhysicsWorld, and each function forwards to it, doing nothing while world_ is null.
 * SetContactListener protects the script listener object and also hands its shared native listener
 * to the world.
 */
#include "canvas/physics/JS_World.h"

#include "canvas/physics/JS_Body.h"
#include "canvas/physics/JS_BodyDef.h"
#include "canvas/physics/JS_ContactListener.h"

namespace {

// Box2D's flag values, which scripts compare against.
constexpr int kNewFixture = 1;
constexpr int kLocked = 2;

}  // namespace

const JSNativeClass JS_World::nativeClass{
    "JS_World",
    make<JS_World>,
    {jsFunction<&JS_World::_func_CreateBody>("CreateBody"), jsFunction<&JS_World::_func_DestroyBody>("DestroyBody"),
     jsFunction<&JS_World::_func_SetContactListener>("SetContactListener"),
     jsFunction<&JS_World::_func_Step>("Step"), jsFunction<&JS_World::_func_ClearForces>("ClearForces")},
    {jsGetter<&JS_World::_get_e_locked>("e_locked"), jsGetter<&JS_World::_get_e_newFixture>("e_newFixture")},
    &JS_PhysicsObject::nativeClass};

// Scripts pass (gravity, sleep) or, with three arguments, (anything, gravity, sleep); with fewer
// than two the world has no gravity and never sleeps.
void JS_World::initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) {
    JS_PhysicsObject::initWithContext(ctx, object, argc, argv);
    b2Vec2 gravity(0.0f, 0.0f);
    bool allowSleeping = false;
    if (argc >= 2) {
        // new World(a, g, s) skips a. With two arguments, or with four or more, the first two are
        // read as gravity and sleep.
        const std::size_t first = argc == 3 ? 1 : 0;
        // A gravity argument that is not a vector keeps (0, 0).
        if (const b2Vec2* given = scriptVector(ctx, argv[first])) gravity = *given;
        allowSleeping = scriptFlag(ctx, argv[first + 1]);
    }
    world_ = std::make_unique<PhysicsWorld>(ctx, gravity, allowSleeping);
}

void JS_World::dispose() {
    // Only the world's script values are let go here. The world itself stays until the binding is
    // destroyed.
    if (world_) world_->releaseScriptValues();
    m_jsContactListener.reset();
    JS_PhysicsObject::dispose();
}

// The definition's script property "userData", when an object, becomes the body's user data.
JSValueRef JS_World::_func_CreateBody(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    auto* definition = world_ && argc >= 1 ? nativeObject<JS_BodyDef>(ctx, argv[0]) : nullptr;
    if (!definition) return nullptr;
    // Read from the script object rather than the native definition, so any object a script
    // attached is used. A value that is not an object leaves the user data null.
    const JSValueRef userData = scriptProperty(ctx, argv[0], "userData");
    const JSObjectRef userObject = JSValueIsObject(ctx, userData) ? JSValueToObject(ctx, userData, nullptr) : nullptr;
    const auto body = world_->createBody(*definition->m_b2BodyDef(), userObject);
    return body ? JS_Body::make(ctx, body) : nullptr;
}

JSValueRef JS_World::_func_DestroyBody(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const auto* body = world_ && argc >= 1 ? JS_Body::of(ctx, argv[0]) : nullptr;
    // JS_Body::of gives null for anything that is not a body, and the call then does nothing.
    if (body) world_->destroyBody(body->record());
    return nullptr;
}

JSValueRef JS_World::_func_SetContactListener(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const auto* listener = world_ && argc >= 1 ? nativeObject<JS_ContactListener>(ctx, argv[0]) : nullptr;
    if (!listener) return nullptr;
    // Keeps the script listener object from being collected while it is set. Setting another
    // listener replaces it.
    m_jsContactListener.set(JSContextGetGlobalContext(ctx), JSValueToObject(ctx, argv[0], nullptr));
    world_->setContactListener(listener->m_b2ContactListener());
    return nullptr;
}

// With two arguments the position iterations equal the velocity iterations.
JSValueRef JS_World::_func_Step(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (!world_ || argc < 2) return nullptr;
    const int velocityIterations = scriptInt(ctx, argv[1]);
    // Step(1/60, 8) runs 8 velocity and 8 position iterations. Step(1/60, 8, 3) runs 8 and 3.
    const int positionIterations = argc >= 3 ? scriptInt(ctx, argv[2]) : velocityIterations;
    world_->step(scriptFloat(ctx, argv[0]), velocityIterations, positionIterations);
    return nullptr;
}

JSValueRef JS_World::_func_ClearForces(JSContextRef, std::size_t, const JSValueRef[]) {
    if (world_) world_->world().ClearForces();
    return nullptr;
}

// These are constants rather than the world's current flags, so they read the same whatever state
// the world is in.
JSValueRef JS_World::_get_e_locked(JSContextRef ctx) { return JSValueMakeNumber(ctx, kLocked); }

JSValueRef JS_World::_get_e_newFixture(JSContextRef ctx) { return JSValueMakeNumber(ctx, kNewFixture); }
