#include "canvas/JS_LocalStorage.h"

#include "canvas/ScriptConversions.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/cache/StorageQuota.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"

#include <nlohmann/json.hpp>

namespace {

// The legacy codes of the errors, which scripts written for DOMException test.
constexpr int kInvalidCharacterCode = 5;
constexpr int kQuotaExceededCode = 22;

// Formed at every call: the application shown may change between calls.
std::string appName() {
    const VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    const auto webView = delegate ? delegate->webView() : nullptr;
    const auto config = webView ? webView->config() : nullptr;
    return config ? config->appName : std::string();
}

std::string itemPrefix() { return AppDefaultsKey::canvasStorage(appName(), ""); }

// The text as the store keeps it, the whole of it: nothing when it holds a lone surrogate,
// which the file (JSON, so UTF-8) cannot hold.
std::optional<std::string> storableText(const std::u16string& units) { return platform::exactUtf8FromUtf16(units); }

// The defaults key of an item; nothing for a key no item can have, or one whose conversion throws
// (its exception in `exception`, for the script).
std::optional<std::string> itemKey(JSContextRef ctx, JSValueRef key, JSValueRef* exception) {
    const auto units = JSValueToUTF16String(ctx, key, exception);
    const auto text = units ? storableText(*units) : std::nullopt;
    if (!text) return std::nullopt;
    return itemPrefix() + *text;
}

void setProperty(JSContextRef ctx, JSObjectRef object, const char* name, JSValueRef value) {
    JSStringRef key = makeScriptString(name);
    JSObjectSetProperty(ctx, object, key, value, kJSPropertyAttributeNone, nullptr);
    JSStringRelease(key);
}

// An error as browsers throw a DOMException: with its name and legacy code.
JSObjectRef domError(JSContextRef ctx, const char* name, int code, const std::string& message) {
    const JSObjectRef error = makeScriptError(ctx, message);
    setProperty(ctx, error, "name", makeScriptText(ctx, name));
    setProperty(ctx, error, "code", JSValueMakeNumber(ctx, code));
    return error;
}

JSObjectRef quotaExceededError(JSContextRef ctx) {
    return domError(ctx, "QuotaExceededError", kQuotaExceededCode,
                    "The application's storage is full: it keeps at most " +
                        std::to_string(StorageQuota::kBytesPerApplication) + " bytes of items and cookies");
}

// The error the DOM throws for a text holding a character that the operation cannot take.
JSObjectRef invalidCharacterError(JSContextRef ctx) {
    return domError(ctx, "InvalidCharacterError", kInvalidCharacterCode,
                    "A key or value with a lone surrogate cannot be stored: the storage keeps Unicode text");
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

JSValueRef JS_LocalStorage::_func_getItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[],
                                          JSValueRef* exception) {
    const auto key = argc >= 1 ? itemKey(ctx, argv[0], exception) : std::nullopt;
    const auto value = key ? platform::UserDefaults::standard().stringForKey(*key) : std::nullopt;
    return value ? makeScriptText(ctx, *value) : nullptr;
}

JSValueRef JS_LocalStorage::_func_setItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[],
                                          JSValueRef* exception) {
    if (argc < 2) return nullptr;
    // As browsers do: the key converted first, and a conversion that throws throws on.
    const auto item = JSValueToUTF16String(ctx, argv[0], exception);
    if (!item) return nullptr;
    const auto value = JSValueToUTF16String(ctx, argv[1], exception);
    if (!value) return nullptr;
    const auto itemText = storableText(*item);
    const auto valueText = storableText(*value);
    if (!itemText || !valueText) {
        platform::logError("LocalStorage: an item with a lone surrogate in its %s was refused",
                           itemText ? "value" : "key");
        if (exception) *exception = invalidCharacterError(ctx);
        return nullptr;
    }
    const std::string app = appName();
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = AppDefaultsKey::canvasStorage(app, *itemText);
    if (!StorageQuota(app, defaults).allowsEntry(key, *valueText)) {
        platform::logError("LocalStorage: an item of %zu bytes was refused: %s would hold more than its %zu bytes",
                           itemText->size() + valueText->size(), app.c_str(), StorageQuota::kBytesPerApplication);
        if (exception) *exception = quotaExceededError(ctx);
        return nullptr;
    }
    defaults.setString(key, *valueText);
    return nullptr;
}

JSValueRef JS_LocalStorage::_func_removeItem(JSContextRef ctx, std::size_t argc, const JSValueRef argv[],
                                             JSValueRef* exception) {
    const auto key = argc >= 1 ? itemKey(ctx, argv[0], exception) : std::nullopt;
    if (key) platform::UserDefaults::standard().removeObjectForKey(*key);
    return nullptr;
}

JSValueRef JS_LocalStorage::_func_clear(JSContextRef, std::size_t, const JSValueRef[]) {
    platform::UserDefaults::standard().removeKeysWithPrefix(itemPrefix());
    return nullptr;
}
