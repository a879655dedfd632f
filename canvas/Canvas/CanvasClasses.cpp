#include "canvas/Canvas/CanvasClasses.h"

#include "canvas/Canvas/JS_Canvas.h"
#include "canvas/Canvas/JS_ScreenCanvas.h"

void registerCanvasClasses() {
    JSNativeClasses::add(JS_Canvas::nativeClass);
    JSNativeClasses::add(JS_ScreenCanvas::nativeClass);
}
