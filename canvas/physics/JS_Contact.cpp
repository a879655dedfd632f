/*
 * Gives scripts the contact passed to one begin-contact callback. Each function first locks the
 * ContactScope through owner(). Once that callback's scope is gone, or when a script constructed
 * the contact and it has no scope, the function returns null.
 */
#include "canvas/physics/JS_Contact.h"

#include "canvas/physics/JS_Fixture.h"
#include "canvas/physics/PhysicsWorld.h"

const JSNativeClass JS_Contact::nativeClass{
    "JS_Contact",
    ::make<JS_Contact>,
    {jsFunction<&JS_Contact::_func_GetNext>("GetNext"), jsFunction<&JS_Contact::_func_GetFixtureA>("GetFixtureA"),
     jsFunction<&JS_Contact::_func_GetFixtureB>("GetFixtureB")},
    {},
    &JS_PhysicsObject::nativeClass};

JSValueRef JS_Contact::_func_GetNext(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    const auto scope = owner();
    // The next contact is made with the same scope, so it expires together with this one. At the
    // end of the list, GetNext returns null.
    b2Contact* next = scope ? m_b2Contact()->GetNext() : nullptr;
    return next ? make(ctx, scope, next) : nullptr;
}

JSValueRef JS_Contact::_func_GetFixtureA(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    return fixtureObject(ctx, &b2Contact::GetFixtureA);
}

JSValueRef JS_Contact::_func_GetFixtureB(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    return fixtureObject(ctx, &b2Contact::GetFixtureB);
}

JSValueRef JS_Contact::fixtureObject(JSContextRef ctx, b2Fixture* (b2Contact::*which)()) {
    const auto scope = owner();
    if (!scope) return nullptr;
    // which selects fixture A or fixture B. The fixture's body is then mapped to its BodyRecord
    // through the scope's world, so JS_Fixture::make receives the record as owner.
    b2Fixture* fixture = (m_b2Contact()->*which)();
    return JS_Fixture::make(ctx, scope->world.recordOf(fixture->GetBody()), fixture);
}
