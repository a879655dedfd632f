/*
 * Adds the native classes of the four canvas drawing types to JSNativeClasses, each through its
 * static nativeClass table.
 */
#include "canvas/Canvas/CanvasClasses.h"

#include "canvas/Canvas/JS_Canvas.h"
#include "canvas/Canvas/JS_CanvasPattern.h"
#include "canvas/Canvas/JS_ImageData.h"
#include "canvas/Canvas/JS_ScreenCanvas.h"

void registerCanvasClasses() {
    JSNativeClasses::add(JS_Canvas::nativeClass);
    JSNativeClasses::add(JS_ScreenCanvas::nativeClass);
    JSNativeClasses::add(JS_ImageData::nativeClass);
    JSNativeClasses::add(JS_CanvasPattern::nativeClass);
}
