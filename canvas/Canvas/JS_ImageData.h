#pragma once

#include "canvas/JS_BaseClass.h"
#include "canvas/ProtectedCallback.h"

#include <cstdint>
#include <vector>

// The size of a block of pixels read from a canvas.
class ImageData {
public:
    ImageData() = default;
    ImageData(unsigned long height, unsigned long width) : _width(width), _height(height) {}  // initWithHeight

    unsigned long width() const { return _width; }
    unsigned long height() const { return _height; }

private:
    unsigned long _width = 0;
    unsigned long _height = 0;
};

// Pixels read back from a canvas ("ImageData"): `width`, `height` and `data`, an array of
// red, green, blue and alpha numbers 0..255 per pixel, top row first. The object keeps the array
// alive for as long as it lives.
class JS_ImageData : public JS_BaseClass {
public:
    static const JSNativeClass nativeClass;

    // pixels: height rows of width RGBA bytes; with invert the last row is the top one. Pixels
    // whose red, green and blue are all 0 read with alpha 0, which scripts may rely on.
    void setWithContext(JSContextRef ctx, unsigned height, unsigned width, bool invert,
                        const std::vector<std::uint8_t>& pixels);
    void dispose() override;

    const ImageData& imageData() const { return imageData_; }

    JSValueRef _get_width(JSContextRef ctx);
    JSValueRef _get_height(JSContextRef ctx);
    JSValueRef _get_data(JSContextRef ctx);

private:
    ImageData imageData_;
    ProtectedCallback data_;  // the array, protected from collection as callbacks are
};
