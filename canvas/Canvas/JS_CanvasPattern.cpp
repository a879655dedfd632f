/*
 * A script pattern object: init2 takes an image and a repetition string, loads a pattern texture
 * from the image's resource path and keeps a repeat style. A canvas's fillWithPattern tiles with
 * that texture by the style. free drops the texture, after which fills with this pattern draw
 * nothing. setTransform accepts any arguments and returns null.
 */
#include "canvas/Canvas/JS_CanvasPattern.h"

#include "canvas/Canvas/CanvasImages.h"
#include "canvas/Graphics/JS_Texture.h"
#include "canvas/ScriptConversions.h"
#include "platform/script/AsciiText.h"

#include <string>

const JSNativeClass JS_CanvasPattern::nativeClass{"JS_CanvasPattern",
                                                  make<JS_CanvasPattern>,
                                                  {
                                                      jsFunction<&JS_CanvasPattern::_func_setTransform>("setTransform"),
                                                      jsFunction<&JS_CanvasPattern::_func_free>("free"),
                                                  },
                                                  {}};

// Matched case-insensitively, so "No-Repeat" gives kNoRepeat; any other text, empty included,
// falls back to kRepeat.
int JS_CanvasPattern::repeatStyle(std::string_view repetition) {
    if (platform::equalsIgnoringCase(repetition, "repeat-x")) return kRepeatX;
    if (platform::equalsIgnoringCase(repetition, "repeat-y")) return kRepeatY;
    if (platform::equalsIgnoringCase(repetition, "no-repeat")) return kNoRepeat;
    return kRepeat;
}

// Without an image argument, or when the image has no resource path, texture_ is left unchanged.
void JS_CanvasPattern::init2(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const std::shared_ptr<JS_Texture> image = argc > 0 ? scriptImage(ctx, argv[0]) : nullptr;
    if (image) {
        const std::string path = imageResourcePath(image->path());
        if (!path.empty()) texture_ = Texture::initForPattern(path);
    }
    repstyle_ = kRepeat;
    // A second argument that converts to no string becomes empty text, which gives kRepeat.
    if (argc >= 2) repstyle_ = repeatStyle(JSValueToNSString(ctx, argv[1]).value_or(std::string()));
}

JSValueRef JS_CanvasPattern::_func_setTransform(JSContextRef, std::size_t, const JSValueRef[]) { return nullptr; }

JSValueRef JS_CanvasPattern::_func_free(JSContextRef, std::size_t, const JSValueRef[]) {
    texture_.reset();
    return nullptr;
}
