/*
 * Registers the fixture class and its one function, GetBody, which wraps the owning body record in
 * a new body object, or gives null once that record is gone.
 */
#include "canvas/physics/JS_Fixture.h"

#include "canvas/physics/JS_Body.h"

const JSNativeClass JS_Fixture::nativeClass{
    "JS_Fixture", ::make<JS_Fixture>, {jsFunction<&JS_Fixture::_func_GetBody>("GetBody")}, {},
    &JS_PhysicsObject::nativeClass};

JSValueRef JS_Fixture::_func_GetBody(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    const auto body = owner();
    return body ? JS_Body::make(ctx, body) : nullptr;
}
