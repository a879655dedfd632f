#include "canvas/physics/PhysicsBinding.h"

#include "canvas/ScriptConversions.h"

#include <cmath>
#include <limits>

const JSNativeClass JS_PhysicsObject::nativeClass{
    "JS_PhysicsObject", make<JS_PhysicsObject>, {jsFunction<&JS_PhysicsObject::_func_Log>("Log")}, {}};

float scriptFloat(JSContextRef ctx, JSValueRef value) {
    const double number = JSValueToNumberFast(ctx, value);
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::isfinite(number) && std::fabs(number) > largest) {
        constexpr float infinity = std::numeric_limits<float>::infinity();
        return number > 0 ? infinity : -infinity;
    }
    return static_cast<float>(number);
}

int scriptInt(JSContextRef ctx, JSValueRef value) { return scriptNumberToInt(JSValueToNumberFast(ctx, value)); }

bool scriptFlag(JSContextRef ctx, JSValueRef value) { return JSValueToNumberFast(ctx, value) != 0; }

void HeldObject::release() {
    if (object_) JSValueUnprotect(context_, object_);
    object_ = nullptr;
    context_ = nullptr;
}
