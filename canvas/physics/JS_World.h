/*
 * Declares the World binding, which owns its PhysicsWorld outright and holds the script listener
 * object it was last given.
 */
#pragma once

#include "canvas/physics/PhysicsBinding.h"
#include "canvas/physics/PhysicsWorld.h"

#include <memory>

// `World`: an owned Box2D world. Destroying it destroys its bodies and fixtures, whose script
// objects then do nothing.
class JS_World : public JS_PhysicsObject {
public:
    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;
    void dispose() override;

    // Null until initWithContext has made the world.
    b2World* m_b2World() const { return world_ ? &world_->world() : nullptr; }

    JSValueRef _func_CreateBody(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_DestroyBody(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_SetContactListener(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_Step(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_ClearForces(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _get_e_locked(JSContextRef ctx);
    JSValueRef _get_e_newFixture(JSContextRef ctx);

    static const JSNativeClass nativeClass;

private:
    // Each script function checks this pointer and does nothing while it is null.
    std::unique_ptr<PhysicsWorld> world_;
    // Held apart from the native listener so that the script object stays reachable for as long as
    // the world uses it.
    ProtectedCallback m_jsContactListener;
};
