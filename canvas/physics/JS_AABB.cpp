/*
 * Binds Box2D's b2AABB to scripts as a value the binding owns, with GetCenter, IsValid and two
 * corner properties that are views into the box itself. The corner views are members so that
 * dispose can release them before the base lets go of the box.
 */
#include "canvas/physics/JS_AABB.h"

const JSNativeClass JS_AABB::nativeClass{
    "JS_AABB",
    make<JS_AABB>,
    {jsFunction<&JS_AABB::_func_GetCenter>("GetCenter"), jsFunction<&JS_AABB::_func_IsValid>("IsValid")},
    {jsView<JS_AABB, &JS_AABB::m_lowerBound, &b2AABB::lowerBound>("lowerBound"),
     jsView<JS_AABB, &JS_AABB::m_upperBound, &b2AABB::upperBound>("upperBound")},
    &JS_PhysicsObject::nativeClass};

void JS_AABB::initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) {
    // The base runs first because the next two lines write through value_; zeroing both corners
    // makes a fresh box a point at the origin.
    JS_PhysicsValue::initWithContext(ctx, object, argc, argv);
    value_->lowerBound.SetZero();
    value_->upperBound.SetZero();
}

void JS_AABB::dispose() {
    // Both corner views are released before the base's dispose runs.
    m_lowerBound.release();
    m_upperBound.release();
    JS_PhysicsValue::dispose();
}

JSValueRef JS_AABB::_func_GetCenter(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    // A binding with no box answers null.
    if (!value_) return nullptr;
    // The center is copied into a new b2Vec2, so later changes to the box do not move a center
    // already handed out.
    return JS_Vec2::make(ctx, std::make_shared<b2Vec2>(value_->GetCenter()), true);
}

JSValueRef JS_AABB::_func_IsValid(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    if (!value_) return nullptr;
    return JSValueMakeBoolean(ctx, value_->IsValid());
}
