#include "canvas/JS_LocalStorage.h"

#include "canvas/ScriptConversions.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/cache/StorageQuota.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"

namespace {

// The legacy code of the error, which scripts written for DOMException test.
constexpr int kQuotaExceededCode = 22;

// Formed at every call: the application shown may change between calls.
std::string appName() {
    const VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    const auto webView = delegate ? delegate->webView() : nullptr;
    const auto config = webView ? webView->config() : nullptr;
    return config ? config->appName : std::string();
}

std::string itemPrefix() { return AppDefaultsKey::canvasStorage(appName(), ""); }

std::optional<std::string> itemKey(JSContextRef ctx, JSValueRef key) {
    const auto text = JSValueToNSString(ctx, key);
    if (!text) return std::nullopt;
    return itemPrefix() + *text;
}

void setProperty(JSContextRef ctx, JSObjectRef object, const char* name, JSValueRef value) {
    JSStringRef key = makeScriptString(name);
    JSObjectSetProperty(ctx, object, key, value, kJSPropertyAttributeNone, nullptr);
    JSStringRelease(key);
}

// An error as browsers throw it for a full storage: a DOMException named "QuotaExceededError".
JSObjectRef quotaExceededError(JSContextRef ctx) {
    const JSObjectRef error = makeScriptError(
        ctx, "The application's storage is full: it keeps at most " +
                 std::to_string(StorageQuota::kBytesPerApplication) + " bytes of items and cookies");
    setProperty(ctx, error, "name", makeScriptText(ctx, "QuotaExceededError"));
    setProperty(ctx, error, "code", JSValueMakeNumber(ctx, kQuotaExceededCode));
    return error;
}

}  // namespace

const JSNativeClass JS_LocalStorage::nativeClass{
    "JS_LocalStorage",
    make<JS_LocalStorage>,
    {
        jsFunction<&JS_LocalStorage::_func_getItem>("getItem"),
        jsFunction<&JS_LocalStorage::_func_setItem>("setItem"),
        jsFunction<&JS_LocalStorage::_func_removeItem>("removeItem"),
        jsFunction<&JS_LocalStorage::_func_clear>("clear"),
    },
    {},
};

JSValueRef JS_LocalStorage::_func_getItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const auto key = argc >= 1 ? itemKey(ctx, argv[0]) : std::nullopt;
    const auto value = key ? platform::UserDefaults::standard().stringForKey(*key) : std::nullopt;
    return value ? makeScriptText(ctx, *value) : nullptr;
}

JSValueRef JS_LocalStorage::_func_setItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[],
                                          JSValueRef* exception) {
    if (argc < 2) return nullptr;
    const std::string app = appName();
    const auto item = JSValueToNSString(ctx, argv[0]);
    const auto value = JSValueToNSString(ctx, argv[1]);
    if (!item || !value) return nullptr;
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = AppDefaultsKey::canvasStorage(app, *item);
    const std::size_t replaced = defaults.hasKey(key) ? item->size() + defaults.textBytes(key) : 0;
    if (!StorageQuota(app, defaults).allows(replaced, item->size() + value->size())) {
        platform::logError("LocalStorage: an item of %zu bytes was refused: %s would hold more than its %zu bytes",
                           item->size() + value->size(), app.c_str(), StorageQuota::kBytesPerApplication);
        if (exception) *exception = quotaExceededError(ctx);
        return nullptr;
    }
    defaults.setString(key, *value);
    return nullptr;
}

JSValueRef JS_LocalStorage::_func_removeItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const auto key = argc >= 1 ? itemKey(ctx, argv[0]) : std::nullopt;
    if (key) platform::UserDefaults::standard().removeObjectForKey(*key);
    return nullptr;
}

JSValueRef JS_LocalStorage::_func_clear(JSContextRef, std::size_t, const JSValueRef[]) {
    platform::UserDefaults::standard().removeKeysWithPrefix(itemPrefix());
    return nullptr;
}
