#include "canvas/Canvas/CanvasClasses.h"

#include "canvas/Canvas/JS_Canvas.h"

void registerCanvasClasses() { JSNativeClasses::add(JS_Canvas::nativeClass); }
