#include "canvas/JS_BaseClass.h"

#include "canvas/ScriptConversions.h"
#include "platform/runtime/RunLoop.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace {

// The private data of a bound script object.
struct BoundNative {
    std::shared_ptr<JS_BaseClass> native;
};

// The engine may collect on any thread and must not be called back from here, so the native
// object is only handed to the main thread, which lets it go on its next turn.
void _js_class_finalize(JSObjectRef object) {
    std::shared_ptr<BoundNative> bound(static_cast<BoundNative*>(JSObjectGetPrivate(object)));
    if (!bound) return;
    platform::RunLoop::post([bound = std::move(bound)]() mutable { bound.reset(); });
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
    const auto* bound = static_cast<const BoundNative*>(JSObjectGetPrivate(JSValueToObject(ctx, value, nullptr)));
    return bound ? bound->native.get() : nullptr;
}

void attachNativeObject(JSObjectRef object, std::shared_ptr<JS_BaseClass> native) {
    auto bound = std::make_unique<BoundNative>(BoundNative{std::move(native)});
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
