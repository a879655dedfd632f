#pragma once

#include "canvas/JS_BaseClass.h"
#include "canvas/ScriptConversions.h"

#include <JavaScriptCore/JavaScript.h>
#include <box2d/b2_math.h>

#include <any>
#include <cstddef>
#include <memory>
#include <type_traits>

// What every physics binding shares: the do-nothing `Log`, the conversions of script values to
// Box2D's numbers, and the vector views into Box2D objects.

// Every physics class extends this one, so each of them answers `Log`.
class JS_PhysicsObject : public JS_BaseClass {
public:
    JSValueRef _func_Log(JSContextRef, std::size_t, const JSValueRef[]) { return nullptr; }

    static const JSNativeClass nativeClass;  // a superclass only: scripts do not construct it
};

// A script object that a binding hands out on every read, made on the first one and protected
// from collection until the binding lets go of it.
class HeldObject {
public:
    HeldObject() = default;
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;
    ~HeldObject() { release(); }

    template <class Make>
    JSValueRef get(JSContextRef ctx, Make&& make) {
        if (!object_) {
            object_ = make();
            if (!object_) return nullptr;
            context_ = JSContextGetGlobalContext(ctx);
            JSValueProtect(context_, object_);
        }
        return object_;
    }
    // Must run while the context lives: the owner's dispose or destruction.
    void release();

private:
    JSGlobalContextRef context_ = nullptr;
    JSObjectRef object_ = nullptr;
};

// A vector inside another Box2D object as scripts see it: one view object, made on the first
// read, sharing the owner's Box2D object so that it never outlives it.
class VectorView {
public:
    JSValueRef get(JSContextRef ctx, std::shared_ptr<b2Vec2> vector);
    void release() { held_.release(); }

private:
    HeldObject held_;
};

// Assigning to a view property copies x and y of an assigned vector; anything else changes nothing.
void assignVector(JSContextRef ctx, JSValueRef value, b2Vec2& target);

template <class>
struct ViewOwner;
template <class Class>
struct ViewOwner<VectorView Class::*> {
    using type = Class;
};

// The binding of one Box2D value of type Value. Its Box2D object is shared with the views and
// copies made of it, so a view read from a collected owner still reaches valid memory; an object
// the binding owns is made by it, one it does not own is handed to initWithCopy with a holder
// that does not delete it. A binding made over nothing (an empty value) does nothing.
template <class Value>
class JS_PhysicsValue : public JS_PhysicsObject {
public:
    using Shared = std::shared_ptr<Value>;

    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override {
        JS_PhysicsObject::initWithContext(ctx, object, argc, argv);
        value_ = std::make_shared<Value>();
    }
    // The value is a Shared, or empty for a binding over nothing.
    void initWithCopy(const std::any& value, JSContextRef ctx, JSObjectRef object, bool owns) override {
        JS_PhysicsObject::initWithCopy(value, ctx, object, owns);
        if (const auto* shared = std::any_cast<Shared>(&value)) value_ = *shared;
    }

    const Shared& shared() const { return value_; }

    // Properties that are plain fields of the Box2D value: numbers as floats, booleans as flags.
    template <auto Field>
    JSValueRef _get_field(JSContextRef ctx) {
        if (!value_) return nullptr;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value_.get()->*Field)>, bool>) {
            return JSValueMakeBoolean(ctx, value_.get()->*Field);
        } else {
            return JSValueMakeNumber(ctx, value_.get()->*Field);
        }
    }
    template <auto Field>
    void _set_field(JSContextRef ctx, JSValueRef value) {
        if (!value_) return;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value_.get()->*Field)>, bool>) {
            value_.get()->*Field = scriptFlag(ctx, value);
        } else {
            value_.get()->*Field = scriptFloat(ctx, value);
        }
    }

    // Properties that are views of a vector field: View is the binding's VectorView member.
    template <auto View, auto Vector>
    JSValueRef _get_view(JSContextRef ctx) {
        if (!value_) return nullptr;
        auto* owner = static_cast<typename ViewOwner<decltype(View)>::type*>(this);
        return (owner->*View).get(ctx, {value_, &(value_.get()->*Vector)});
    }
    template <auto View, auto Vector>
    void _set_view(JSContextRef ctx, JSValueRef value) {
        if (value_) assignVector(ctx, value, value_.get()->*Vector);
    }

protected:
    Shared value_;
};

// A read-write property of a Box2D field in Class's table.
template <class Class, auto Field>
JSNativeClass::Property jsField(const char* name) {
    return jsProperty<&Class::template _get_field<Field>, &Class::template _set_field<Field>>(name);
}

// A view property in Class's table.
template <class Class, auto View, auto Vector>
JSNativeClass::Property jsView(const char* name) {
    return jsProperty<&Class::template _get_view<View, Vector>, &Class::template _set_view<View, Vector>>(name);
}
