#pragma once

#include "canvas/physics/JS_Vec2.h"

#include <box2d/b2_body.h>

// `BodyDef`: an owned Box2D body definition. The body's user data is no property of it: the
// world reads the definition's script property "userData" when it makes the body.
class JS_BodyDef : public JS_PhysicsValue<b2BodyDef> {
public:
    void dispose() override;

    b2BodyDef* m_b2BodyDef() const { return value_.get(); }
    // Kept for scripts written for Box2D lines that had it; Box2D no longer uses it.
    float inertiaScale() const { return inertiaScale_; }

    JSValueRef _get_type(JSContextRef ctx);
    void _set_type(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_inertiaScale(JSContextRef ctx);
    void _set_inertiaScale(JSContextRef ctx, JSValueRef value);

    static const JSNativeClass nativeClass;

private:
    VectorView m_position;
    VectorView m_linearVelocity;
    float inertiaScale_ = 1;
};
