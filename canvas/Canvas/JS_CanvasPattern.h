#pragma once

#include "canvas/Graphics/Texture.h"
#include "canvas/JS_BaseClass.h"

#include <memory>
#include <string_view>

// A fill pattern ("CanvasPattern"): its own copy of a script image's picture, with nearest
// filtering, and how it repeats. The canvas's fill style holds it, so it is shared.
class JS_CanvasPattern : public JS_BaseClass, public std::enable_shared_from_this<JS_CanvasPattern> {
public:
    static const JSNativeClass nativeClass;
    static constexpr int kRepeat = 0;
    static constexpr int kRepeatX = 1;
    static constexpr int kRepeatY = 2;
    static constexpr int kNoRepeat = 3;

    // The repeat style of a repetition text, compared case-insensitively; kRepeat for any other.
    static int repeatStyle(std::string_view repetition);

    // Arguments: a script image and the repetition text.
    void init2(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    JSValueRef _func_setTransform(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_free(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    // None for a freed pattern or one a script made directly.
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    int repstyle() const { return repstyle_; }

private:
    std::shared_ptr<Texture> texture_;
    int repstyle_ = kRepeat;
};
