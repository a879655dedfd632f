/*
 * Binds Box2D's b2BodyDef to scripts as an owned value whose fields are script properties. The
 * type setter ignores numbers outside Box2D's body types, and inertiaScale is kept on the binding
 * rather than in the definition.
 */
#include "canvas/physics/JS_BodyDef.h"

// The script property "active" maps onto b2BodyDef::enabled.
const JSNativeClass JS_BodyDef::nativeClass{
    "JS_BodyDef",
    make<JS_BodyDef>,
    {},
    {jsProperty<&JS_BodyDef::_get_type, &JS_BodyDef::_set_type>("type"),
     jsView<JS_BodyDef, &JS_BodyDef::m_position, &b2BodyDef::position>("position"),
     jsField<JS_BodyDef, &b2BodyDef::angle>("angle"),
     jsView<JS_BodyDef, &JS_BodyDef::m_linearVelocity, &b2BodyDef::linearVelocity>("linearVelocity"),
     jsField<JS_BodyDef, &b2BodyDef::angularVelocity>("angularVelocity"),
     jsField<JS_BodyDef, &b2BodyDef::linearDamping>("linearDamping"),
     jsField<JS_BodyDef, &b2BodyDef::angularDamping>("angularDamping"),
     jsField<JS_BodyDef, &b2BodyDef::allowSleep>("allowSleep"), jsField<JS_BodyDef, &b2BodyDef::awake>("awake"),
     jsField<JS_BodyDef, &b2BodyDef::fixedRotation>("fixedRotation"),
     jsField<JS_BodyDef, &b2BodyDef::bullet>("bullet"), jsField<JS_BodyDef, &b2BodyDef::enabled>("active"),
     jsProperty<&JS_BodyDef::_get_inertiaScale, &JS_BodyDef::_set_inertiaScale>("inertiaScale")},
    &JS_PhysicsObject::nativeClass};

void JS_BodyDef::dispose() {
    // Both vector views are released before the base's dispose runs.
    m_position.release();
    m_linearVelocity.release();
    JS_PhysicsValue::dispose();
}

JSValueRef JS_BodyDef::_get_type(JSContextRef ctx) { return value_ ? JSValueMakeNumber(ctx, value_->type) : nullptr; }

// Box2D knows three body types; any other number would reach its solver as an invalid enum.
void JS_BodyDef::_set_type(JSContextRef ctx, JSValueRef value) {
    // For example, 2 (b2_dynamicBody) is stored, while 3 or -1 is ignored and the previous type
    // stays. A binding with no definition ignores every value.
    const int type = scriptInt(ctx, value);
    if (value_ && type >= b2_staticBody && type <= b2_dynamicBody) value_->type = static_cast<b2BodyType>(type);
}

// inertiaScale_ starts at 1 and is only stored here; it never reaches value_.
JSValueRef JS_BodyDef::_get_inertiaScale(JSContextRef ctx) { return JSValueMakeNumber(ctx, inertiaScale_); }

void JS_BodyDef::_set_inertiaScale(JSContextRef ctx, JSValueRef value) { inertiaScale_ = scriptFloat(ctx, value); }
