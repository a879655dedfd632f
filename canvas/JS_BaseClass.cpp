#include "canvas/JS_BaseClass.h"

#include "canvas/ScriptConversions.h"
#include "platform/runtime/RunLoop.h"

#include <map>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Every private data of a bound script object that lives: a function member's receiver is
// checked here rather than by asking the engine for the object's class.
std::mutex liveMutex;
std::unordered_set<const void*>& liveBound() {
    static std::unordered_set<const void*> bound;
    return bound;
}

// The private data of a bound script object.
struct BoundNative {
    explicit BoundNative(std::shared_ptr<JS_BaseClass> object) : native(std::move(object)) {
        std::lock_guard lock(liveMutex);
        liveBound().insert(this);
    }
    ~BoundNative() {
        std::lock_guard lock(liveMutex);
        liveBound().erase(this);
    }
    BoundNative(const BoundNative&) = delete;
    BoundNative& operator=(const BoundNative&) = delete;

    std::shared_ptr<JS_BaseClass> native;
};

// The native object of a collected script object, until the main thread lets it go: on its
// next turn, or sooner when it asks for the memory back (releaseCollectedObjects). The posted
// turn owns it, so a turn that never comes still lets it go with the queue.
using CollectedNative = std::shared_ptr<std::shared_ptr<BoundNative>>;
std::mutex collectedMutex;
std::vector<std::weak_ptr<CollectedNative::element_type>>& collectedNatives() {
    static std::vector<std::weak_ptr<CollectedNative::element_type>> natives;
    return natives;
}

// The engine may collect on any thread and must not be called back from here, so the native
// object is only handed to the main thread.
void _js_class_finalize(JSObjectRef object) {
    std::shared_ptr<BoundNative> bound(static_cast<BoundNative*>(JSObjectGetPrivate(object)));
    if (!bound) return;
    auto collected = std::make_shared<std::shared_ptr<BoundNative>>(std::move(bound));
    {
        std::lock_guard lock(collectedMutex);
        collectedNatives().push_back(collected);
    }
    platform::RunLoop::post([collected = std::move(collected)] { collected->reset(); });
}

std::mutex registryMutex;
std::map<std::string, const JSNativeClass*>& registry() {
    static std::map<std::string, const JSNativeClass*> classes;
    return classes;
}

}  // namespace

JSClassRef JSNativeClass::getJSClass() const {
    std::vector<JSStaticValue> values;
    std::vector<JSStaticFunction> functionTable;
    std::set<std::string> listed;
    constexpr JSPropertyAttributes attributes = kJSPropertyAttributeDontDelete;
    for (const JSNativeClass* level = this; level; level = level->superclass) {
        for (const Property& property : level->properties) {
            if (listed.insert(property.name).second) {
                values.push_back({property.name, property.getter, property.setter, attributes});
            }
        }
        for (const Function& function : level->functions) {
            if (listed.insert(function.name).second) {
                functionTable.push_back({function.name, function.callback, attributes});
            }
        }
    }
    values.push_back({nullptr, nullptr, nullptr, 0});
    functionTable.push_back({nullptr, nullptr, 0});

    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.parentClass = boundObjectClass();
    definition.staticValues = values.data();
    definition.staticFunctions = functionTable.data();
    // The engine copies the tables.
    return JSClassCreate(&definition);
}

void JS_BaseClass::initWithContext(JSContextRef ctx, JSObjectRef scriptObject, std::size_t, const JSValueRef[]) {
    objectCtx = ctx;
    object = scriptObject;
    shouldDelete = true;
}

void JS_BaseClass::initWithCopy(const std::any&, JSContextRef ctx, JSObjectRef scriptObject, bool owns) {
    objectCtx = ctx;
    object = scriptObject;
    shouldDelete = owns;
}

void JS_BaseClass::dispose() {
    objectCtx = nullptr;
    object = nullptr;
}

JSClassRef boundObjectClass() {
    static const JSClassRef parent = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.finalize = _js_class_finalize;
        return JSClassCreate(&definition);
    }();
    return parent;
}

JS_BaseClass* boundNativeObject(JSContextRef ctx, JSValueRef value) {
    if (!value || !JSValueIsObjectOfClass(ctx, value, boundObjectClass())) return nullptr;
    // An object value is its object reference.
    const auto* bound = static_cast<const BoundNative*>(JSObjectGetPrivate(const_cast<JSObjectRef>(value)));
    return bound ? bound->native.get() : nullptr;
}

JS_BaseClass* boundClassNative(JSObjectRef object) {
    const auto* bound = static_cast<const BoundNative*>(JSObjectGetPrivate(object));
    return bound ? bound->native.get() : nullptr;
}

JS_BaseClass* boundReceiver(JSObjectRef object) {
    // Other script classes keep private data of their own: only a live entry is ours.
    const void* data = object ? JSObjectGetPrivate(object) : nullptr;
    if (!data) return nullptr;
    std::lock_guard lock(liveMutex);
    return liveBound().contains(data) ? static_cast<const BoundNative*>(data)->native.get() : nullptr;
}

void attachNativeObject(JSObjectRef object, std::shared_ptr<JS_BaseClass> native) {
    auto bound = std::make_unique<BoundNative>(std::move(native));
    if (JSObjectSetPrivate(object, bound.get())) bound.release();
}

void JSNativeClasses::add(const JSNativeClass& nativeClass) {
    std::lock_guard lock(registryMutex);
    registry()[nativeClass.name] = &nativeClass;
}

const JSNativeClass* JSNativeClasses::find(const std::string& name) {
    std::lock_guard lock(registryMutex);
    const auto found = registry().find(name);
    return found == registry().end() ? nullptr : found->second;
}

JSValueRef jsbinding::refuseReceiver(JSContextRef ctx, JSValueRef* exception) {
    if (exception) *exception = makeScriptError(ctx, "The object is not of the member's native class");
    return JSValueMakeUndefined(ctx);
}

void releaseCollectedObjects() {
    std::vector<std::weak_ptr<CollectedNative::element_type>> natives;
    {
        std::lock_guard lock(collectedMutex);
        natives.swap(collectedNatives());
    }
    for (const auto& native : natives)
        if (const CollectedNative collected = native.lock()) collected->reset();
}
