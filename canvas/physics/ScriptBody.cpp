/*
 * Builds the body objects scripts receive. A script function, evaluated once per world and kept
 * protected in the world's bodyMaker slot, wraps a native body object, a Float64Array laid over
 * the shared pose, and a native vector. makeScriptBody fetches that maker, makes the array, and
 * calls the maker with the three. The resulting object reads position and angle straight from the
 * array in script and passes every other member on to the native body held in a hidden property.
 * nativeBodyOf and positionVector reach back through those hidden properties to the native values.
 */
#include "canvas/physics/ScriptBody.h"

#include "canvas/ScriptConversions.h"
#include "canvas/physics/JS_Vec2.h"
#include "canvas/physics/PhysicsWorld.h"

namespace {

// Makes body objects: make(nativeBody, pose, nativeVector). The prototypes are built from the
// first native objects' members, so every member of the native classes is passed on; the
// hidden members can be neither seen in enumeration nor replaced. The built-ins are taken once,
// as the first body of the world is made.
const char* const kBodyMaker = R"((function () {
    var define = Object.defineProperty, create = Object.create, apply = Reflect.apply;
    function hide(object, name, value) {
        define(object, name, {value: value});
    }
    function passOn(name) {
        return function () {
            var body = this.__body;
            return apply(body[name], body, arguments);
        };
    }
    function passOnProperty(prototype, name) {
        define(prototype, name, {
            get: function () { return this.__body[name]; },
            set: function (value) { this.__body[name] = value; },
            enumerable: true
        });
    }
    // The native vector takes x and y before the member and gives them back after it.
    function onVector(name) {
        return function () {
            var vector = this.__vector;
            vector.Set(this.x, this.y);
            var result = apply(vector[name], vector, arguments);
            this.x = vector.x;
            this.y = vector.y;
            return result === vector ? this : result;
        };
    }
    function bodyPrototype(body) {
        var prototype = {};
        for (var name in body) {
            if (typeof body[name] === 'function') prototype[name] = passOn(name);
            else passOnProperty(prototype, name);
        }
        prototype.GetPosition = function () {
            var pose = this.__pose;
            if (!pose[3]) return undefined;
            var position = this.__position;
            position.x = pose[0];
            position.y = pose[1];
            return position;
        };
        prototype.GetAngle = function () {
            var pose = this.__pose;
            return pose[3] ? pose[2] : undefined;
        };
        return prototype;
    }
    function vectorPrototype(vector) {
        var prototype = {};
        for (var name in vector) {
            if (typeof vector[name] === 'function') prototype[name] = onVector(name);
        }
        return prototype;
    }
    var bodies, positions;
    return function (body, pose, vector) {
        if (!bodies) {
            bodies = bodyPrototype(body);
            positions = vectorPrototype(vector);
        }
        var position = create(positions);
        position.x = pose[0];
        position.y = pose[1];
        hide(position, '__vector', vector);
        var made = create(bodies);
        hide(made, '__body', body);
        hide(made, '__pose', pose);
        hide(made, '__position', position);
        return made;
    };
})())";

// Evaluated lazily on the first body of a world; when evaluation fails or yields no object the
// slot stays empty and the next call tries again.
JSObjectRef bodyMaker(JSContextRef ctx, PhysicsWorld& world) {
    ProtectedCallback& maker = world.bodyMaker();
    // With no context, as after releaseScriptValues, no maker is built and the function gives
    // null.
    if (!maker.get() && world.context()) {
        JSStringRef source = makeScriptString(kBodyMaker);
        // The source is a function expression called at once, so the evaluation's value is the
        // make function itself; exceptions are not collected.
        const JSValueRef made = JSEvaluateScript(ctx, source, nullptr, nullptr, 0, nullptr);
        JSStringRelease(source);
        if (made && JSValueIsObject(ctx, made)) maker.set(world.context(), JSValueToObject(ctx, made, nullptr));
    }
    return maker.get();
}

// The engine calls this when it collects the array buffer; deleting the heap copy of the shared
// pointer drops the buffer's share of the pose.
void releasePose(void*, void* pose) { delete static_cast<std::shared_ptr<BodyPose>*>(pose); }

// A Float64Array over the pose, keeping it alive until the engine lets go of the array.
JSObjectRef poseArray(JSContextRef ctx, const std::shared_ptr<BodyPose>& pose) {
    // A heap copy of the shared pointer lets the pose outlive its BodyRecord while any array over
    // it remains.
    auto keeper = std::make_unique<std::shared_ptr<BodyPose>>(pose);
    // No copy is made: the buffer is the pose's own storage, so each native writePose shows up in
    // script at once.
    const JSObjectRef buffer =
        JSObjectMakeArrayBufferWithBytesNoCopy(ctx, pose->data(), sizeof(BodyPose), releasePose, keeper.get(), nullptr);
    if (!buffer) return nullptr;
    // Ownership passes to the deallocator only once the buffer exists; if creation fails, the
    // unique pointer frees the copy here.
    keeper.release();
    // Float64 elements match the four doubles, so script reads pose[0] to pose[3] directly.
    return JSObjectMakeTypedArrayWithArrayBuffer(ctx, kJSTypedArrayTypeFloat64Array, buffer, nullptr);
}

}  // namespace

JSObjectRef makeScriptBody(JSContextRef ctx, PhysicsWorld& world, JSObjectRef nativeBody,
                           const std::shared_ptr<BodyPose>& pose) {
    const JSObjectRef maker = bodyMaker(ctx, world);
    // No array is made when there is no maker, so a failed maker leaves nothing behind.
    const JSObjectRef poses = maker ? poseArray(ctx, pose) : nullptr;
    if (!poses) return nullptr;
    // Every body gets its own new zero vector, which the maker wraps as that body's position
    // object.
    const JSValueRef arguments[] = {nativeBody, poses, JS_Vec2::make(ctx, std::make_shared<b2Vec2>(0.0f, 0.0f), true)};
    // Called with no this object and exceptions dropped; anything but an object result gives null.
    const JSValueRef made = JSObjectCallAsFunction(ctx, maker, nullptr, 3, arguments, nullptr);
    return made && JSValueIsObject(ctx, made) ? JSValueToObject(ctx, made, nullptr) : nullptr;
}

// The maker defines __body as neither writable nor enumerable, so a script cannot swap the native
// body behind one of its objects.
JSValueRef nativeBodyOf(JSContextRef ctx, JSValueRef value) { return scriptProperty(ctx, value, "__body"); }

b2Vec2* positionVector(JSContextRef ctx, JSValueRef value) {
    // Null unless the value's __vector property holds a native vector object.
    const auto* vector = nativeObject<JS_Vec2>(ctx, scriptProperty(ctx, value, "__vector"));
    if (!vector) return nullptr;
    // The script position object keeps x and y as plain properties, so they are copied in here:
    // after GetPosition sets them to a pose of (2, 3), a script that assigns x = 5 yields the
    // vector (5, 3).
    vector->m_b2Vec2()->Set(scriptFloat(ctx, scriptProperty(ctx, value, "x")), scriptFloat(ctx, scriptProperty(ctx, value, "y")));
    return vector->m_b2Vec2();
}
