#pragma once

#include "canvas/Graphics/Drawable.h"
#include "canvas/Graphics/Texture.h"
#include "canvas/JS_BaseClass.h"

#include <memory>
#include <string>

// The script image ("Texture"): it knows its image path, loads its texture when first drawn or
// hinted, can give it up and load it again, and carries a sprite sheet's frame size.
// Canvases keep the images they drew (JS_Canvas::markTextureUsed), so it is shared.
class JS_Texture : public JS_BaseClass, public Drawable, public std::enable_shared_from_this<JS_Texture> {
public:
    static const JSNativeClass nativeClass;

    // Arguments: the image path, then a function called with the image's width and height
    // before the constructor returns.
    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;

    JSValueRef _func_hintLoad(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_hintUnload(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_free(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_SetFrameSize(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    // Loads the texture when it is not loaded.
    std::shared_ptr<Texture> texture() override;
    // Lets go of the texture; the cache keeps the GL texture while other Textures use it.
    void unload();
    bool isLoaded() const { return texture_ != nullptr; }

    int framewidth() const { return framewidth_; }
    int frameheight() const { return frameheight_; }
    const std::string& path() const { return path_; }
    const std::string& key() const { return key_; }
    double lastDrawn = 0;

private:
    std::string path_;
    std::shared_ptr<Texture> texture_;
    int framewidth_ = 0;
    int frameheight_ = 0;
    std::string key_;
};

// The full path of a script's resource path; empty, with a log line, for one that would leave
// the application folder (its image then reads as unreadable).
std::string imageResourcePath(const std::string& path);
// Calls argv[1] when it is a function, with the two sizes; nothing otherwise.
void callSizeCallback(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], int width, int height);
