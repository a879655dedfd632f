#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class JS_BaseClass;

// A native class that canvas scripts construct through `_native`: its name ("JS_" and the name
// scripts use), how to make one, the members scripts see and the bound class it extends.
// Members are listed in a table, since C++ cannot find them by their names:
//   static const JSNativeClass vec2{"JS_Vec2", make<JS_Vec2>,
//       {jsFunction<&JS_Vec2::_func_length>("length")},
//       {jsProperty<&JS_Vec2::_get_x, &JS_Vec2::_set_x>("x"), jsGetter<&JS_Vec2::_get_y>("y")}};
struct JSNativeClass {
    struct Function {
        const char* name;
        JSObjectCallAsFunctionCallback callback;
    };
    struct Property {
        const char* name;
        JSObjectGetPropertyCallback getter;
        JSObjectSetPropertyCallback setter;  // null: the property cannot be assigned
    };

    std::string name;
    std::function<std::shared_ptr<JS_BaseClass>()> create;
    std::vector<Function> functions;
    std::vector<Property> properties;
    const JSNativeClass* superclass = nullptr;  // null below JS_BaseClass itself

    // A new script class with the members of this class and of its superclasses, a subclass's
    // member hiding a superclass's member of the same name. The caller releases it.
    JSClassRef getJSClass() const;
};

// Base of every native class that scripts construct. Its script object carries it as private
// data and keeps it alive until the engine collects the object.
class JS_BaseClass {
public:
    JS_BaseClass() = default;
    virtual ~JS_BaseClass() = default;
    JS_BaseClass(const JS_BaseClass&) = delete;
    JS_BaseClass& operator=(const JS_BaseClass&) = delete;

    // Made by a script's `new`: bound classes override it to read their arguments, calling
    // this first. The object owns what it wraps.
    virtual void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]);
    // Wrapping a value the native side made (a body of the physics world, say); shouldDelete
    // says whether this object destroys the value with itself. The base ignores the value.
    virtual void initWithCopy(const std::any& value, JSContextRef ctx, JSObjectRef object, bool shouldDelete);
    // The host view calls this before its context goes: from then on the object must not touch
    // the engine. Classes holding timers, protected values or views let go of them here.
    virtual void dispose();

    JSContextRef context() const { return objectCtx; }
    JSObjectRef scriptObject() const { return object; }
    bool ownsWrapped() const { return shouldDelete; }

protected:
    JSContextRef objectCtx = nullptr;
    JSObjectRef object = nullptr;  // a back reference, not protected from collection
    bool shouldDelete = false;
};

// The parent of every bound script class: objects under it, and only those, carry a native
// object. It carries the finaliser too, which the engine runs once per collected object.
JSClassRef boundObjectClass();

// The native object behind a script value when the value is an object of a bound script class
// whose native object is a Class; null for anything else (a plain object, a constructor, an
// object of another bound class, an object still under construction).
JS_BaseClass* boundNativeObject(JSContextRef ctx, JSValueRef value);
template <class Class>
Class* nativeObject(JSContextRef ctx, JSValueRef value) {
    return dynamic_cast<Class*>(boundNativeObject(ctx, value));
}

// Member callbacks find their object without calling into the engine: the engine gives up its
// lock around a callback, and each call into it would take the lock and give it up again,
// which costs more than the member itself.
// The native object behind the object a function member is called on, which a script may pick
// freely: as boundNativeObject.
JS_BaseClass* boundReceiver(JSObjectRef object);
// The native object behind an object known to be of a bound script class, as the object a
// property callback gets; null while it is under construction.
JS_BaseClass* boundClassNative(JSObjectRef object);

// Hands the native object to its script object, which keeps it until it is collected.
void attachNativeObject(JSObjectRef object, std::shared_ptr<JS_BaseClass> native);

// Lets go now of the native objects of the script objects the engine has collected, which are
// otherwise let go on the main loop's next turn. Main thread only.
void releaseCollectedObjects();

// The classes scripts may construct, by name ("JS_Vec2"). Registration is explicit, at start-up
// (registerCanvasCommands) or in tests; registering a name again replaces the earlier class.
namespace JSNativeClasses {
void add(const JSNativeClass& nativeClass);  // kept by address: give it static storage
const JSNativeClass* find(const std::string& name);
}  // namespace JSNativeClasses

template <class Class>
std::shared_ptr<JS_BaseClass> make() {
    return std::make_shared<Class>();
}

// --- member tables: trampolines from the engine's callbacks to the members of a class

namespace jsbinding {

template <class>
struct MemberOf;
template <class Class, class Result, class... Parameters>
struct MemberOf<Result (Class::*)(Parameters...)> {
    using type = Class;
};
template <auto Member>
using ClassOf = typename MemberOf<decltype(Member)>::type;

// The exception a member called on an object that is not of its class throws.
JSValueRef refuseReceiver(JSContextRef ctx, JSValueRef* exception);

template <auto Function>
JSValueRef callFunction(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, std::size_t argc,
                        const JSValueRef argv[], JSValueRef* exception) {
    auto* native = dynamic_cast<ClassOf<Function>*>(boundReceiver(thisObject));
    if (!native) return refuseReceiver(ctx, exception);
    JSValueRef result = nullptr;
    if constexpr (std::is_invocable_v<decltype(Function), ClassOf<Function>*, JSContextRef, std::size_t,
                                      const JSValueRef*, JSValueRef*>) {
        result = (native->*Function)(ctx, argc, argv, exception);
    } else {
        result = (native->*Function)(ctx, argc, argv);
    }
    return result ? result : JSValueMakeUndefined(ctx);
}

template <auto Getter>
JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef* exception) {
    auto* native = dynamic_cast<ClassOf<Getter>*>(boundClassNative(object));
    if (!native) return refuseReceiver(ctx, exception);
    const JSValueRef result = (native->*Getter)(ctx);
    return result ? result : JSValueMakeUndefined(ctx);
}

// The assignment is handled here: nothing is stored on the script object.
template <auto Setter>
bool setProperty(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef* exception) {
    auto* native = dynamic_cast<ClassOf<Setter>*>(boundClassNative(object));
    if (!native) {
        refuseReceiver(ctx, exception);
        return true;
    }
    (native->*Setter)(ctx, value);
    return true;
}

}  // namespace jsbinding

// A function member: JSValueRef Class::_func_name(JSContextRef, std::size_t argc, const JSValueRef argv[]),
// whose null result scripts see as undefined. A member that may throw takes a last parameter
// JSValueRef* exception and sets it.
template <auto Function>
JSNativeClass::Function jsFunction(const char* name) {
    return {name, &jsbinding::callFunction<Function>};
}

// A read-only property: JSValueRef Class::_get_name(JSContextRef).
template <auto Getter>
JSNativeClass::Property jsGetter(const char* name) {
    return {name, &jsbinding::getProperty<Getter>, nullptr};
}

// A property with its setter: void Class::_set_name(JSContextRef, JSValueRef).
template <auto Getter, auto Setter>
JSNativeClass::Property jsProperty(const char* name) {
    return {name, &jsbinding::getProperty<Getter>, &jsbinding::setProperty<Setter>};
}
