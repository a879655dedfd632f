/*
 * Binds the fixture definition. Friction, density and restitution map straight onto Box2D's
 * fields. The shape property keeps the assigned polygon or circle alive in a variant and points
 * the definition's raw shape pointer at it.
 */
#include "canvas/physics/JS_FixtureDef.h"

const JSNativeClass JS_FixtureDef::nativeClass{
    "JS_FixtureDef",
    make<JS_FixtureDef>,
    {},
    {jsField<JS_FixtureDef, &b2FixtureDef::friction>("friction"),
     jsField<JS_FixtureDef, &b2FixtureDef::density>("density"),
     jsField<JS_FixtureDef, &b2FixtureDef::restitution>("restitution"),
     jsProperty<&JS_FixtureDef::_get_shape, &JS_FixtureDef::_set_shape>("shape")},
    &JS_PhysicsObject::nativeClass};

void JS_FixtureDef::dispose() {
    m_shape.release();
    JS_PhysicsValue::dispose();
}

b2FixtureDef* JS_FixtureDef::m_b2FixtureDef() {
    // The shape pointer is set again on every call, so an edge is rebuilt from the polygon's
    // current two vertices. With nothing assigned, the field keeps whatever it held.
    if (const auto* polygon = std::get_if<std::shared_ptr<ScriptPolygon>>(&shape_)) {
        value_->shape = (*polygon)->fixtureShape();
    } else if (const auto* circle = std::get_if<std::shared_ptr<b2CircleShape>>(&shape_)) {
        value_->shape = circle->get();
    }
    return value_.get();
}

// An object of the assigned shape's class over the same shape, made once per assignment.
JSValueRef JS_FixtureDef::_get_shape(JSContextRef ctx) {
    return m_shape.get(ctx, [&] {
        if (const auto* circle = std::get_if<std::shared_ptr<b2CircleShape>>(&shape_)) {
            return JS_CircleShape::make(ctx, *circle);
        }
        const auto* polygon = std::get_if<std::shared_ptr<ScriptPolygon>>(&shape_);
        // With no shape assigned yet, this gives a polygon object over nothing, whose members do
        // nothing.
        return JS_PolygonShape::make(ctx, polygon ? *polygon : nullptr);
    });
}

void JS_FixtureDef::_set_shape(JSContextRef ctx, JSValueRef value) {
    if (const auto* polygon = nativeObject<JS_PolygonShape>(ctx, value); polygon && polygon->shared()) {
        shape_ = polygon->shared();
    } else if (const auto* circle = nativeObject<JS_CircleShape>(ctx, value); circle && circle->shared()) {
        shape_ = circle->shared();
    } else {
        // A value that is neither kind, or that is over no shape, leaves the definition and its
        // cached script object unchanged.
        return;
    }
    // The cached script object wraps the previous shape, so it is dropped and the next read makes
    // one over the new shape.
    m_shape.release();
    m_b2FixtureDef();
}
