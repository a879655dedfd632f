#pragma once

#include "canvas/physics/PhysicsBinding.h"

#include <box2d/b2_shape.h>

#include <cmath>

// What polygons and circles share: their type as scripts number it and their radius.
template <class Shape>
class JS_Shape : public JS_PhysicsValue<Shape> {
protected:
    using JS_PhysicsValue<Shape>::value_;

public:
    JSValueRef _func_GetType(JSContextRef ctx, std::size_t, const JSValueRef[]) { return _get_m_type(ctx); }

    // Truncated toward zero to a whole number; `m_radius` gives it as it is.
    JSValueRef _func_GetRadius(JSContextRef ctx, std::size_t, const JSValueRef[]) {
        if (!value_) return nullptr;
        return JSValueMakeNumber(ctx, std::trunc(value_->m_radius));
    }

    JSValueRef _func_SetRadius(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
        if (value_ && argc >= 1) value_->m_radius = scriptFloat(ctx, argv[0]);
        return nullptr;
    }

    // Scripts number circles 0 and everything else (polygons, edges) 1. The type is read-only: a
    // polygon taken for a circle would be misread by Box2D's collision code.
    JSValueRef _get_m_type(JSContextRef ctx) {
        if (!value_) return nullptr;
        return JSValueMakeNumber(ctx, value_->GetType() == b2Shape::e_circle ? 0 : 1);
    }

    // The members of both shapes, for their tables.
    static std::vector<JSNativeClass::Function> shapeFunctions() {
        return {jsFunction<&JS_Shape::_func_GetType>("GetType"), jsFunction<&JS_Shape::_func_GetRadius>("GetRadius"),
                jsFunction<&JS_Shape::_func_SetRadius>("SetRadius")};
    }
    static std::vector<JSNativeClass::Property> shapeProperties() {
        return {jsGetter<&JS_Shape::_get_m_type>("m_type"), jsField<JS_Shape, &b2Shape::m_radius>("m_radius")};
    }
};

// A table's members followed by more of them.
template <class Member>
std::vector<Member> joined(std::vector<Member> members, std::initializer_list<Member> more) {
    members.insert(members.end(), more);
    return members;
}
