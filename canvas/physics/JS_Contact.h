#pragma once

#include "canvas/physics/JS_Borrowed.h"

#include <box2d/b2_contact.h>

class PhysicsWorld;

// The contacts Box2D hands to one begin-contact call: valid until that call returns.
struct ContactScope {
    PhysicsWorld& world;
};

// A contact of a world's contact callback. Its functions do nothing once the callback that
// made it returned, and on one a script constructed.
class JS_Contact : public JS_Borrowed<ContactScope, b2Contact> {
public:
    static JSObjectRef make(JSContextRef ctx, const std::shared_ptr<ContactScope>& scope, b2Contact* contact) {
        return JS_Borrowed::make(ctx, nativeClass, scope, contact);
    }

    // The contact, or null once its callback returned.
    b2Contact* m_b2Contact() const { return target(); }

    JSValueRef _func_GetNext(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_GetFixtureA(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_GetFixtureB(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    static const JSNativeClass nativeClass;

private:
    JSValueRef fixtureObject(JSContextRef ctx, b2Fixture* (b2Contact::*which)());
};
