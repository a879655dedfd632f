/*
 * Declares the script class for Box2D bounding boxes. JS_AABB.cpp defines its class table, its
 * initialisation and its two functions, and the corner views are members so that dispose can
 * release them.
 */
#pragma once

#include "canvas/physics/JS_Vec2.h"

#include <box2d/b2_collision.h>

// `AABB`: an owned Box2D bounding box with views of its two corners.
class JS_AABB : public JS_PhysicsValue<b2AABB> {
public:
    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;
    void dispose() override;

    b2AABB* m_b2AABB() const { return value_.get(); }

    JSValueRef _func_GetCenter(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_IsValid(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    static const JSNativeClass nativeClass;

private:
    VectorView m_lowerBound;
    VectorView m_upperBound;
};
