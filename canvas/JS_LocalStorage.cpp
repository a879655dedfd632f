#include "canvas/JS_LocalStorage.h"

#include "canvas/ScriptConversions.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/io/UserDefaults.h"

namespace {

// Formed at every call: the application shown may change between calls.
std::string itemPrefix() {
    const VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    const auto webView = delegate ? delegate->webView() : nullptr;
    const auto config = webView ? webView->config() : nullptr;
    return "js." + (config ? config->appName : std::string()) + ".";
}

std::optional<std::string> itemKey(JSContextRef ctx, JSValueRef key) {
    const auto text = JSValueToNSString(ctx, key);
    if (!text) return std::nullopt;
    return itemPrefix() + *text;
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

JSValueRef JS_LocalStorage::_func_setItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc < 2) return nullptr;
    const auto key = itemKey(ctx, argv[0]);
    const auto value = JSValueToNSString(ctx, argv[1]);
    if (key && value) platform::UserDefaults::standard().setString(*key, *value);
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
