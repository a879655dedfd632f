/*
 * Binds Box2D vectors to scripts. Each script object shares a b2Vec2 that is either its own or a
 * field inside another Box2D object, and every function reads or changes that vector in place.
 * scriptVector turns a script value into a vector pointer. VectorView caches one script object per
 * embedded field, and assignVector copies values into such fields.
 */
#include "canvas/physics/JS_Vec2.h"

#include "canvas/VividCanvas.h"
#include "canvas/physics/ScriptBody.h"

const JSNativeClass JS_Vec2::nativeClass{
    "JS_Vec2",
    ::make<JS_Vec2>,
    {jsFunction<&JS_Vec2::_func_SetZero>("SetZero"), jsFunction<&JS_Vec2::_func_Set>("Set"),
     jsFunction<&JS_Vec2::_func_GetNegative>("GetNegative"), jsFunction<&JS_Vec2::_func_Add>("Add"),
     jsFunction<&JS_Vec2::_func_Subtract>("Subtract"), jsFunction<&JS_Vec2::_func_Multiply>("Multiply"),
     jsFunction<&JS_Vec2::_func_Length>("Length"), jsFunction<&JS_Vec2::_func_LengthSquared>("LengthSquared"),
     jsFunction<&JS_Vec2::_func_Normalize>("Normalize"), jsFunction<&JS_Vec2::_func_IsValid>("IsValid")},
    {jsField<JS_Vec2, &b2Vec2::x>("x"), jsField<JS_Vec2, &b2Vec2::y>("y")},
    &JS_PhysicsObject::nativeClass};

void JS_Vec2::initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) {
    // The base creates the shared b2Vec2 first. Box2D's default vector constructor leaves x and y
    // unset, so one branch below must always write them.
    JS_PhysicsValue::initWithContext(ctx, object, argc, argv);
    if (argc >= 2) {
        // new Vec2(3, 4) gives (3, 4). No arguments, or a single one, gives (0, 0).
        value_->Set(scriptFloat(ctx, argv[0]), scriptFloat(ctx, argv[1]));
    } else {
        value_->SetZero();
    }
}

// A vector is never over nothing: a copy without a vector gets one of its own.
void JS_Vec2::initWithCopy(const std::any& value, JSContextRef ctx, JSObjectRef object, bool owns) {
    JS_PhysicsValue::initWithCopy(value, ctx, object, owns);
    if (!value_) value_ = std::make_shared<b2Vec2>(0.0f, 0.0f);
}

JSObjectRef JS_Vec2::make(JSContextRef ctx, std::shared_ptr<b2Vec2> vector, bool owns) {
    return VividCanvas::copyConstructor(ctx, nativeClass, std::any(std::move(vector)), owns);
}

JSValueRef JS_Vec2::_func_SetZero(JSContextRef, std::size_t, const JSValueRef[]) {
    value_->SetZero();
    return nullptr;
}

JSValueRef JS_Vec2::_func_Set(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc >= 2) value_->Set(scriptFloat(ctx, argv[0]), scriptFloat(ctx, argv[1]));
    return nullptr;
}

// Unlike Box2D's, the script form negates in place and hands back the same object.
JSValueRef JS_Vec2::_func_GetNegative(JSContextRef, std::size_t, const JSValueRef[]) {
    *value_ = -*value_;
    return object;
}

JSValueRef JS_Vec2::_func_Add(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // A missing argument, or one that is not a vector, leaves this vector as it was.
    if (const b2Vec2* other = argc >= 1 ? scriptVector(ctx, argv[0]) : nullptr) *value_ += *other;
    return nullptr;
}

JSValueRef JS_Vec2::_func_Subtract(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (const b2Vec2* other = argc >= 1 ? scriptVector(ctx, argv[0]) : nullptr) *value_ -= *other;
    return nullptr;
}

JSValueRef JS_Vec2::_func_Multiply(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // Scales both components: (3, 4) multiplied by 2 becomes (6, 8).
    if (argc >= 1) *value_ *= scriptFloat(ctx, argv[0]);
    return nullptr;
}

JSValueRef JS_Vec2::_func_Length(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    return JSValueMakeNumber(ctx, value_->Length());
}

JSValueRef JS_Vec2::_func_LengthSquared(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    return JSValueMakeNumber(ctx, value_->LengthSquared());
}

JSValueRef JS_Vec2::_func_Normalize(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    // Box2D's Normalize returns the length measured before scaling. (3, 4) becomes (0.6, 0.8) and
    // returns 5, while a vector shorter than Box2D's epsilon is left as it is and returns 0.
    return JSValueMakeNumber(ctx, value_->Normalize());
}

JSValueRef JS_Vec2::_func_IsValid(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    return JSValueMakeBoolean(ctx, value_->IsValid());
}

b2Vec2* scriptVector(JSContextRef ctx, JSValueRef value) {
    // A Vec2 yields the vector it shares; anything else is handed to positionVector.
    const auto* vector = nativeObject<JS_Vec2>(ctx, value);
    return vector ? vector->m_b2Vec2() : positionVector(ctx, value);
}

JSValueRef VectorView::get(JSContextRef ctx, std::shared_ptr<b2Vec2> vector) {
    // Only the first call uses its vector; later calls return the cached object. The view does not
    // own the vector, and its aliasing pointer keeps the owner's whole Box2D object alive for as
    // long as the view exists.
    return held_.get(ctx, [&] { return JS_Vec2::make(ctx, std::move(vector), false); });
}

void assignVector(JSContextRef ctx, JSValueRef value, b2Vec2& target) {
    // Copies the values instead of rebinding, so existing views of target keep pointing at it.
    if (const b2Vec2* source = scriptVector(ctx, value)) target = *source;
}
