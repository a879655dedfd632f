/*
 * Script images: the constructor records the path and a key, then reports the image size to an
 * optional callback. It loads a texture only for web addresses. Other textures load on first use
 * through texture(). hintUnload and free drop the texture, so the next use loads it again.
 * imageResourcePath and callSizeCallback serve JS_Font as well.
 */
#include "canvas/Graphics/JS_Texture.h"

#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"

#include <cstdio>

const JSNativeClass JS_Texture::nativeClass{"JS_Texture",
                                            make<JS_Texture>,
                                            {
                                                jsFunction<&JS_Texture::_func_hintLoad>("hintLoad"),
                                                jsFunction<&JS_Texture::_func_hintUnload>("hintUnload"),
                                                jsFunction<&JS_Texture::_func_free>("free"),
                                                jsFunction<&JS_Texture::_func_SetFrameSize>("SetFrameSize"),
                                            },
                                            {}};

// A path outside the application is logged and yields an empty string; the constructor then skips
// reading a size and reports 0 by 0.
std::string imageResourcePath(const std::string& path) {
    const auto full = VividCanvas::pathForResource(path);
    if (!full) platform::logError("Canvas: the image %s is outside the application; not read", path.c_str());
    return full.value_or(std::string());
}

// The callback is the second argument; it is skipped when the context has no canvas or the
// argument is not a function, else called with width and height.
void callSizeCallback(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], int width, int height) {
    VividCanvas* canvas = VividCanvas::forContext(ctx);
    if (!canvas || argc < 2 || !JSValueIsObject(ctx, argv[1])) return;
    const JSObjectRef callback = JSValueToObject(ctx, argv[1], nullptr);
    if (!callback || !JSObjectIsFunction(ctx, callback)) return;
    const JSValueRef sizes[] = {JSValueMakeNumber(ctx, width), JSValueMakeNumber(ctx, height)};
    canvas->invokeCallback(callback, nullptr, 2, sizes);
}

void JS_Texture::initWithContext(JSContextRef ctx, JSObjectRef scriptObject, std::size_t argc,
                                 const JSValueRef argv[]) {
    JS_BaseClass::initWithContext(ctx, scriptObject, argc, argv);
    path_ = argc > 0 ? JSValueToNSString(ctx, argv[0]).value_or(std::string()) : std::string();
    // The key is this object's address printed as text, which differs between objects alive at the
    // same time.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    key_ = address;

    const std::string full = imageResourcePath(path_);
    int width = 0;
    int height = 0;
    // A web address is loaded at once and its size taken from the texture; a local file is only
    // measured.
    if (platform::isWebAddress(full)) {
        texture_ = Texture::initWithPath(full);
        width = texture_->width();
        height = texture_->height();
    } else if (!full.empty()) {
        // Only the size, from the file's header: the texture is loaded when the image is first
        // drawn.
        if (const auto size = Texture::imageSizeFromPath(full)) {
            width = size->width;
            height = size->height;
        }
    }
    // Called whatever was read, so a refused or unreadable image reports 0 by 0.
    callSizeCallback(ctx, argc, argv, width, height);
}

std::shared_ptr<Texture> JS_Texture::texture() {
    // Loads on the first call and again after unload; hintLoad uses this to load ahead of drawing.
    if (!texture_) texture_ = Texture::initWithPath(imageResourcePath(path_));
    return texture_;
}

void JS_Texture::unload() {
    texture_.reset();
}

JSValueRef JS_Texture::_func_hintLoad(JSContextRef, std::size_t, const JSValueRef[]) {
    texture();
    return nullptr;
}

JSValueRef JS_Texture::_func_hintUnload(JSContextRef, std::size_t, const JSValueRef[]) {
    unload();
    return nullptr;
}

// Same as hintUnload: this object lets go of its texture, which is freed only once no other owner
// holds it.
JSValueRef JS_Texture::_func_free(JSContextRef, std::size_t, const JSValueRef[]) {
    unload();
    return nullptr;
}

// With fewer than two arguments the frame size stays as it was; each number goes through
// scriptNumberToInt.
JSValueRef JS_Texture::_func_SetFrameSize(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc < 2) return nullptr;
    framewidth_ = scriptNumberToInt(JSValueToNumberFast(ctx, argv[0]));
    frameheight_ = scriptNumberToInt(JSValueToNumberFast(ctx, argv[1]));
    return nullptr;
}
