/*
 * Builds a script font from its image path, sharing one Font per file, and reports its sizes to an
 * optional callback.
 */
#include "canvas/Graphics/JS_Font.h"

#include "canvas/Graphics/JS_Texture.h"
#include "canvas/ScriptConversions.h"

const JSNativeClass JS_Font::nativeClass{"JS_Font", make<JS_Font>, {}, {}};

void JS_Font::initWithContext(JSContextRef ctx, JSObjectRef scriptObject, std::size_t argc, const JSValueRef argv[]) {
    JS_BaseClass::initWithContext(ctx, scriptObject, argc, argv);
    path_ = argc > 0 ? JSValueToNSString(ctx, argv[0]).value_or(std::string()) : std::string();
    texture_ = Font::initWithPath(imageResourcePath(path_));
    // Only a font with a GL texture reports; height here is the glyph height, the image's less its
    // marker row.
    if (texture_->textureId() != 0) callSizeCallback(ctx, argc, argv, texture_->width(), texture_->height());
}
