/*
 * Adds the texture and font classes to the native classes scripts can construct.
 */
#include "canvas/Graphics/GraphicsClasses.h"

#include "canvas/Graphics/JS_Font.h"
#include "canvas/Graphics/JS_Texture.h"

void registerGraphicsClasses() {
    JSNativeClasses::add(JS_Texture::nativeClass);
    JSNativeClasses::add(JS_Font::nativeClass);
}
