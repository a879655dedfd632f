/*
 * Turns pixels read from a canvas into the script's ImageData object. setWithContext copies a flat
 * RGBA byte buffer into a script array with one number per byte, and records the size that the
 * width and height getters report. The array stays in data_ until dispose releases it, and the
 * data getter returns that same array each time.
 */
#include "canvas/Canvas/JS_ImageData.h"

const JSNativeClass JS_ImageData::nativeClass{"JS_ImageData",
                                              make<JS_ImageData>,
                                              {},
                                              {
                                                  jsGetter<&JS_ImageData::_get_width>("width"),
                                                  jsGetter<&JS_ImageData::_get_height>("height"),
                                                  jsGetter<&JS_ImageData::_get_data>("data"),
                                              }};

// pixels must hold at least height * width * 4 bytes, because the loop reads that many. For
// example, with width 2, height 3 and invert set, rowBytes is 8 and output row 0 is read from byte
// 16, which is the last source row.
void JS_ImageData::setWithContext(JSContextRef ctx, unsigned height, unsigned width, bool invert,
                                  const std::vector<std::uint8_t>& pixels) {
    const std::size_t rowBytes = std::size_t(width) * 4;
    std::vector<JSValueRef> numbers;
    // One script number per source byte, so the array never reallocates while it is filled.
    numbers.reserve(rowBytes * height);
    for (unsigned row = 0; row < height; ++row) {
        const std::uint8_t* source = pixels.data() + rowBytes * (invert ? height - 1 - row : row);
        for (const std::uint8_t* pixel = source; pixel < source + rowBytes; pixel += 4) {
            const bool black = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
            for (int channel = 0; channel < 3; ++channel) numbers.push_back(JSValueMakeNumber(ctx, pixel[channel]));
            numbers.push_back(JSValueMakeNumber(ctx, black ? 0 : pixel[3]));
        }
    }
    data_.set(ctx, JSObjectMakeArray(ctx, numbers.size(), numbers.data(), nullptr));
    // The constructor takes height first, then width.
    imageData_ = ImageData(height, width);
}

void JS_ImageData::dispose() {
    // Releases the array before the base class tears down the object.
    data_.reset();
    JS_BaseClass::dispose();
}

JSValueRef JS_ImageData::_get_width(JSContextRef ctx) { return JSValueMakeNumber(ctx, double(imageData_.width())); }

JSValueRef JS_ImageData::_get_height(JSContextRef ctx) { return JSValueMakeNumber(ctx, double(imageData_.height())); }

JSValueRef JS_ImageData::_get_data(JSContextRef) { return data_.get(); }
