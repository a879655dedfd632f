// The host view's side of the class bridge: `_native`, construction and the class cache.
#include "canvas/Canvas/JS_ScreenCanvas.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"

#include <algorithm>
#include <functional>
#include <map>

namespace {

// The host views by their contexts, so a callback reaches the view of the context it runs in,
// an old one being torn down included.
std::map<JSGlobalContextRef, VividCanvas*> viewsByContext;

JSObjectRef vividCanvas_callAsConstructor(JSContextRef, JSObjectRef, std::size_t, const JSValueRef[], JSValueRef*);

// Objects of this class stand for a native class (their private data) that scripts construct.
JSClassRef vividCanvas_constructorClass() {
    static const JSClassRef constructorClass = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.callAsConstructor = vividCanvas_callAsConstructor;
        return JSClassCreate(&definition);
    }();
    return constructorClass;
}

bool ownsProperty(JSContextRef ctx, JSObjectRef object, JSStringRef name) {
    // Enumeration does not come back into the lookup callback, as asking for the property would.
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx, object);
    bool found = false;
    const std::size_t count = JSPropertyNameArrayGetCount(names);
    for (std::size_t i = 0; i < count && !found; ++i) {
        found = JSStringIsEqual(JSPropertyNameArrayGetNameAtIndex(names, i), name);
    }
    JSPropertyNameArrayRelease(names);
    return found;
}

JSValueRef vividCanvas_getNativeClass(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef*) {
    if (ownsProperty(ctx, object, name)) return nullptr;
    const JSNativeClass* nativeClass = JSNativeClasses::find("JS_" + scriptStringText(name));
    if (!nativeClass) return JSValueMakeUndefined(ctx);
    return JSObjectMake(ctx, vividCanvas_constructorClass(), const_cast<JSNativeClass*>(nativeClass));
}

JSClassRef nativeLookupClass() {
    static const JSClassRef lookupClass = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.getProperty = vividCanvas_getNativeClass;
        return JSClassCreate(&definition);
    }();
    return lookupClass;
}

// A script object of the class whose native object init sets up; the host view keeps track of it.
JSObjectRef makeBound(JSContextRef ctx, const JSNativeClass& nativeClass,
                      const std::function<void(JS_BaseClass&, JSObjectRef)>& init) {
    VividCanvas* canvas = VividCanvas::forContext(ctx);
    if (!canvas) return nullptr;
    const JSObjectRef object = JSObjectMake(ctx, canvas->getJSClassForClass(nativeClass), nullptr);
    std::shared_ptr<JS_BaseClass> native = nativeClass.create();
    init(*native, object);
    canvas->registerNativeObject(native);
    attachNativeObject(object, std::move(native));
    return object;
}

JSObjectRef vividCanvas_callAsConstructor(JSContextRef ctx, JSObjectRef constructor, std::size_t argc,
                                          const JSValueRef argv[], JSValueRef* exception) {
    const auto* nativeClass = static_cast<const JSNativeClass*>(JSObjectGetPrivate(constructor));
    const JSObjectRef object =
        nativeClass ? makeBound(ctx, *nativeClass,
                                [&](JS_BaseClass& native, JSObjectRef made) { native.initWithContext(ctx, made, argc, argv); })
                    : nullptr;
    if (!object) *exception = makeScriptError(ctx, "No canvas to construct this class in");
    return object;
}

}  // namespace

VividCanvas* VividCanvas::forContext(JSContextRef ctx) {
    const auto found = viewsByContext.find(JSContextGetGlobalContext(ctx));
    return found == viewsByContext.end() ? nullptr : found->second;
}

void VividCanvas::createContext() {
    ctx_ = JSGlobalContextCreate(nullptr);
    viewsByContext[ctx_] = this;
    JSStringRef name = makeScriptString("_native");
    JSObjectSetProperty(ctx_, JSContextGetGlobalObject(ctx_), name, JSObjectMake(ctx_, nativeLookupClass(), nullptr),
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
    JSStringRelease(name);
}

// What was made in the context lets go of it first, so nothing calls into it once it is gone.
VividCanvas::~VividCanvas() {
    if (const auto canvas = screenCanvas.lock()) canvas->freeAllTextures();
    for (const auto& weak : natives_) {
        if (const auto native = weak.lock()) native->dispose();
    }
    viewsByContext.erase(ctx_);
    JSGlobalContextRelease(ctx_);
    for (const auto& [nativeClass, scriptClass] : jsClasses) JSClassRelease(scriptClass);
}

JSClassRef VividCanvas::getJSClassForClass(const JSNativeClass& nativeClass) {
    JSClassRef& scriptClass = jsClasses[&nativeClass];
    if (!scriptClass) scriptClass = nativeClass.getJSClass();
    return scriptClass;
}

JSObjectRef VividCanvas::copyConstructor(JSContextRef ctx, const JSNativeClass& nativeClass, const std::any& value,
                                         bool shouldDelete) {
    return makeBound(ctx, nativeClass, [&](JS_BaseClass& native, JSObjectRef object) {
        native.initWithCopy(value, ctx, object, shouldDelete);
    });
}

JSObjectRef VividCanvas::construct(JSContextRef ctx, const JSNativeClass& nativeClass, std::size_t argc,
                                   const JSValueRef argv[]) {
    return makeBound(ctx, nativeClass,
                     [&](JS_BaseClass& native, JSObjectRef object) { native.initWithContext(ctx, object, argc, argv); });
}

void VividCanvas::registerNativeObject(const std::shared_ptr<JS_BaseClass>& native) {
    // Collected objects leave expired entries; sweep them as the list grows.
    if (natives_.size() >= 2 * sweptSize_) {
        std::erase_if(natives_, [](const auto& weak) { return weak.expired(); });
        sweptSize_ = std::max<std::size_t>(natives_.size(), 16);
    }
    natives_.push_back(native);
}
