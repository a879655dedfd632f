#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <memory>
#include <optional>

class JS_Texture;

// What the canvas's image members share with the pattern class.

// The image of a script image: the native texture object in the value's "data" property; none
// when the value is no object or "data" holds anything else.
std::shared_ptr<JS_Texture> scriptImage(JSContextRef ctx, JSValueRef value);

// The colour byte of an alpha argument 0..1: 255 above 1, the integer part of alpha x 255 above
// 0, else 0 (NaN included).
std::uint8_t alphaByte(double alpha);

// Where tile n of tileWidth x tileHeight lies in a sprite sheet whose rows are imageWidth wide;
// none for a sheet of no width.
struct TileOrigin {
    float x;
    float y;
};
std::optional<TileOrigin> tileOrigin(double n, float tileWidth, float tileHeight, int imageWidth);

// A new object made by the script function body in the context (the canvas's `_native` class
// constructors, which scripts may have replaced); null when it throws or gives no object.
JSObjectRef makeScriptResult(JSContextRef ctx, const char* body);

// Where GL's clip square lies in the canvas's coordinates under the transform that holds now:
// the part of the canvas plane that drawing can reach. Nothing when the transform flattens it.
struct CanvasArea {
    double x, y, w, h;
};
std::optional<CanvasArea> visibleArea();
