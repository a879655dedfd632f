/*
 * Defines the root physics class and the release of a held script object by unprotecting it.
 */
#include "canvas/physics/PhysicsBinding.h"


const JSNativeClass JS_PhysicsObject::nativeClass{
    "JS_PhysicsObject", make<JS_PhysicsObject>, {jsFunction<&JS_PhysicsObject::_func_Log>("Log")}, {}};

void HeldObject::release() {
    if (object_) JSValueUnprotect(context_, object_);
    object_ = nullptr;
    context_ = nullptr;
}
