#pragma once

#include "canvas/physics/PhysicsBinding.h"

#include <box2d/b2_math.h>

// `Vec2`: a Box2D vector, owned or a view into another Box2D object.
class JS_Vec2 : public JS_PhysicsValue<b2Vec2> {
public:
    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;
    void initWithCopy(const std::any& value, JSContextRef ctx, JSObjectRef object, bool owns) override;

    b2Vec2* m_b2Vec2() const { return value_.get(); }

    // A new script object over the vector; owns says whether it was made for this object alone.
    static JSObjectRef make(JSContextRef ctx, std::shared_ptr<b2Vec2> vector, bool owns);

    JSValueRef _func_SetZero(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_Set(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_GetNegative(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_Add(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_Subtract(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_Multiply(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_Length(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_LengthSquared(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_Normalize(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_IsValid(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    static const JSNativeClass nativeClass;
};

// The vector behind a script value, or null when it is not a `Vec2` nor a body's position. Reading
// a position may run script: take what the vector is for (a body, say) after it.
b2Vec2* scriptVector(JSContextRef ctx, JSValueRef value);
