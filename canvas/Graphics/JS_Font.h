#pragma once

#include "canvas/Graphics/Drawable.h"
#include "canvas/Graphics/Font.h"
#include "canvas/JS_BaseClass.h"

#include <memory>
#include <string>

// The script bitmap font ("Font"), loaded once at construction.
class JS_Font : public JS_BaseClass, public Drawable {
public:
    static const JSNativeClass nativeClass;

    // Arguments: the image path, then a function called with the image width and the glyph
    // height before the constructor returns (when the font has a GL texture).
    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;

    std::shared_ptr<Texture> texture() override { return texture_; }
    const std::shared_ptr<Font>& font() const { return texture_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::shared_ptr<Font> texture_;
};
