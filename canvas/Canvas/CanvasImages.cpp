// The canvas's image members: images and sprite-sheet tiles drawn as textured quads, pixels read
// back into image data, and pattern fills.
#include "canvas/Canvas/CanvasImages.h"

#include "canvas/Canvas/JS_Canvas.h"
#include "canvas/Canvas/JS_CanvasPattern.h"
#include "canvas/Canvas/JS_ImageData.h"
#include "canvas/Graphics/JS_Texture.h"
#include "canvas/ScriptConversions.h"
#include "platform/gl/Api.h"
#include "platform/runtime/Log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace gl = platform::gl;

namespace {

// Image data is a script array of one number per byte, which the engine makes at about ten
// million numbers a second: larger reads are refused. A whole 1920 x 1080 canvas fits.
constexpr std::size_t kMaxImageDataBytes = std::size_t(8) * 1024 * 1024;
// A pattern is tiled quad by quad: a fill of more tiles is refused (tiles a few pixels wide
// over a large canvas, or a transform that shrinks them towards nothing).
constexpr long kMaxPatternTiles = 1 << 20;

// What an image argument draws from: its texture, and the script image to keep loaded when it
// is one.
struct ImageSource {
    std::shared_ptr<Texture> texture;
    std::shared_ptr<JS_Texture> scriptImage;
};

// A script image, or any other drawable native object (a canvas's target, a font).
ImageSource findImage(JSContextRef ctx, JSValueRef value) {
    if (auto image = scriptImage(ctx, value)) return {image->texture(), image};
    if (auto* drawable = dynamic_cast<Drawable*>(boundNativeObject(ctx, value))) return {drawable->texture(), nullptr};
    return {};
}

// Only a script image: sprite sheets need its frame size and its use marks.
ImageSource findScriptImage(JSContextRef ctx, JSValueRef value) {
    if (auto image = scriptImage(ctx, value)) return {image->texture(), image};
    return {};
}

JSValueRef scriptProperty(JSContextRef ctx, JSObjectRef object, const char* name) {
    JSStringRef key = makeScriptString(name);
    const JSValueRef value = JSObjectGetProperty(ctx, object, key, nullptr);
    JSStringRelease(key);
    return value;
}

// An image without a texture, or whose picture has no size (unreadable, or not loadable yet),
// draws nothing.
bool hasPicture(const ImageSource& image) {
    return image.texture && image.texture->width() > 0 && image.texture->height() > 0;
}

// The image's texture bound for filled quads; false, binding nothing, for an image without a
// picture.
bool bindImage(JS_Canvas& canvas, const ImageSource& image) {
    if (!hasPicture(image)) return false;
    canvas.setCurrentTexture(image.texture);
    if (image.scriptImage) canvas.markTextureUsed(image.scriptImage);
    canvas.rectDrawMode = JS_Canvas::kFilledQuads;
    return true;
}

template <std::size_t Count>
std::array<float, Count> numbersFrom(JSContextRef ctx, const JSValueRef argv[], std::size_t first) {
    std::array<float, Count> numbers{};
    for (std::size_t i = 0; i < Count; ++i) numbers[i] = scriptFloat(ctx, argv[first + i]);
    return numbers;
}

struct Rect {
    float x, y, w, h;
};

// A quad drawn about the rotated and translated origin (tx, ty): the destination is relative to
// it.
void drawRotated(JS_Canvas& canvas, const ImageSource& image, float tx, float ty, float angle, Rect source,
                 Rect destination, bool flipX, bool flipY) {
    if (!hasPicture(image)) return;
    if (JS_Canvas::CanvasCurrentInstance() != &canvas) canvas.switchToThisCanvas();
    canvas.flushBuffers(false);
    gl::Api& api = gl::api();
    api.pushMatrix();
    api.translatef(tx, ty, 0);
    api.rotatef(angle * 180 / std::numbers::pi_v<float>, 0, 0, 1);
    bindImage(canvas, image);
    canvas.drawQuadWithColor(canvas.globalAlpha * 0x01010101u, source.x, source.y, source.w, source.h, destination.x,
                             destination.y, destination.w, destination.h, flipX, flipY ? 1 : 0);
    canvas.flushBuffers(false);
    api.popMatrix();
}

// The intersection of [start, start + length) with [0, limit).
struct Span {
    long first = 0;
    long end = 0;
    bool empty() const { return end <= first; }
};
Span clip(long start, long length, long limit) {
    return {std::max(start, 0L), std::min(start + length, limit)};
}

// The tiles of a row of `count`, each `size` long from 0, that reach into [start, start + length).
struct Tiles {
    int first = 0;
    int end = 0;
};
Tiles tilesWithin(double start, double length, double size, int count) {
    if (count <= 0) return {};
    const int first = scriptNumberToInt(std::floor(start / size));
    const int last = scriptNumberToInt(std::ceil((start + length) / size)) - 1;
    return {std::max(first, 0), std::min(last, count - 1) + 1};
}

}  // namespace

std::shared_ptr<JS_Texture> scriptImage(JSContextRef ctx, JSValueRef value) {
    if (!JSValueIsObject(ctx, value)) return nullptr;
    const JSObjectRef object = JSValueToObject(ctx, value, nullptr);
    if (!object) return nullptr;
    auto* image = nativeObject<JS_Texture>(ctx, scriptProperty(ctx, object, "data"));
    return image ? image->shared_from_this() : nullptr;
}

std::uint8_t alphaByte(double alpha) {
    const double scaled = alpha * 255;
    if (scaled > 255) return 255;
    if (scaled > 0) return std::uint8_t(scaled);
    return 0;
}

std::optional<TileOrigin> tileOrigin(double n, float tileWidth, float tileHeight, int imageWidth) {
    if (imageWidth <= 0) return std::nullopt;
    const float p = tileWidth * float(scriptNumberToInt(n));
    return TileOrigin{float(scriptNumberToInt(p) % imageWidth), tileHeight * float(scriptNumberToInt(p / float(imageWidth)))};
}

JSObjectRef makeScriptResult(JSContextRef ctx, const char* body) {
    JSStringRef text = makeScriptString(body);
    const JSObjectRef function = JSObjectMakeFunction(ctx, nullptr, 0, nullptr, text, nullptr, 0, nullptr);
    JSStringRelease(text);
    if (!function) return nullptr;
    JSValueRef exception = nullptr;
    const JSValueRef result = JSObjectCallAsFunction(ctx, function, nullptr, 0, nullptr, &exception);
    if (exception || !result || !JSValueIsObject(ctx, result)) return nullptr;
    return JSValueToObject(ctx, result, nullptr);
}

// Where GL's clip square lies in the canvas's coordinates under the transform that holds now:
// the square mapped back through the projection and model-view matrices, which the canvas only
// ever makes affine in the plane. Nothing when the transform flattens the plane.
std::optional<CanvasArea> visibleArea() {
    gl::Api& api = gl::api();
    const auto projection = api.getMatrix(gl::kProjectionMatrix);
    const auto modelView = api.getMatrix(gl::kModelViewMatrix);
    // Rows x and y of projection x model-view, columns x, y and translation, in doubles.
    const auto at = [&](int row, int column) {
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += double(projection[row + 4 * k]) * modelView[k + 4 * column];
        return sum;
    };
    const double a = at(0, 0), c = at(0, 1), e = at(0, 3);
    const double b = at(1, 0), d = at(1, 1), f = at(1, 3);
    const double determinant = a * d - b * c;
    if (!std::isfinite(determinant) || determinant == 0) return std::nullopt;
    double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (const double clipX : {-1.0, 1.0}) {
        for (const double clipY : {-1.0, 1.0}) {
            const double px = (d * (clipX - e) - c * (clipY - f)) / determinant;
            const double py = (a * (clipY - f) - b * (clipX - e)) / determinant;
            left = std::min(left, px);
            right = std::max(right, px);
            top = std::min(top, py);
            bottom = std::max(bottom, py);
        }
    }
    return CanvasArea{left, top, right - left, bottom - top};
}

// image, dx, dy / image, dx, dy, dw, dh / image, sx, sy, sw, sh, dx, dy, dw, dh
JSValueRef JS_Canvas::_func_drawImage(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if ((argc != 3 && argc != 5 && argc != 9) || !JSValueIsObject(ctx, argv[0])) return nullptr;
    const ImageSource image = findImage(ctx, argv[0]);
    if (!bindImage(*this, image)) return nullptr;
    const float w = float(image.texture->width());
    const float h = float(image.texture->height());
    Rect source{0, 0, w, h};
    Rect destination{0, 0, w, h};
    if (argc == 3) {
        const auto [dx, dy] = numbersFrom<2>(ctx, argv, 1);
        destination = {dx, dy, w, h};
    } else if (argc == 5) {
        const auto [dx, dy, dw, dh] = numbersFrom<4>(ctx, argv, 1);
        destination = {dx, dy, dw, dh};
    } else {
        const auto [sx, sy, sw, sh, dx, dy, dw, dh] = numbersFrom<8>(ctx, argv, 1);
        source = {sx, sy, sw, sh};
        destination = {dx, dy, dw, dh};
    }
    drawQuadWithColor(globalAlpha * 0x01010101u, source.x, source.y, source.w, source.h, destination.x, destination.y,
                      destination.w, destination.h, false, 0);
    return nullptr;
}

// image, x, y, alpha (3 to 7 arguments) / image, x, y, tile, tile width, tile height, flipX,
// flipY [, alpha] (8 or more)
JSValueRef JS_Canvas::_func_drawImageTile(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc < 3 || !JSValueIsObject(ctx, argv[0])) return nullptr;
    const ImageSource image = findScriptImage(ctx, argv[0]);
    if (!bindImage(*this, image)) return nullptr;
    const auto [x, y] = numbersFrom<2>(ctx, argv, 1);
    // Textures hold premultiplied colour, so fading a sprite scales all four channels alike.
    const auto fade = [&](std::size_t index) {
        return (index < argc ? alphaByte(JSValueToNumberFast(ctx, argv[index])) : globalAlpha) * 0x01010101u;
    };
    if (argc < 8) {
        const float w = float(image.texture->width());
        const float h = float(image.texture->height());
        drawQuadWithColor(fade(3), 0, 0, w, h, x, y, w, h, false, 0);
        return nullptr;
    }
    const auto [tileWidth, tileHeight] = numbersFrom<2>(ctx, argv, 4);
    const auto origin = tileOrigin(JSValueToNumberFast(ctx, argv[3]), tileWidth, tileHeight, image.texture->width());
    drawQuadWithColor(fade(8), origin->x, origin->y, tileWidth, tileHeight, x, y, tileWidth, tileHeight,
                      JSValueToBoolean(ctx, argv[6]), JSValueToBoolean(ctx, argv[7]) ? 1 : 0);
    return nullptr;
}

// image, x, y, tile, flipX, flipY and a seventh argument that is not used
JSValueRef JS_Canvas::_func_drawImageTile2(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 7 || !JSValueIsObject(ctx, argv[0])) return nullptr;
    const ImageSource image = findScriptImage(ctx, argv[0]);
    if (!bindImage(*this, image)) return nullptr;
    const auto [x, y] = numbersFrom<2>(ctx, argv, 1);
    const float tileWidth = float(image.scriptImage->framewidth());
    const float tileHeight = float(image.scriptImage->frameheight());
    const auto origin = tileOrigin(JSValueToNumberFast(ctx, argv[3]), tileWidth, tileHeight, image.texture->width());
    drawQuadWithColor(globalAlpha * 0x01010101u, origin->x, origin->y, tileWidth, tileHeight, x, y, tileWidth,
                      tileHeight, JSValueToBoolean(ctx, argv[4]), JSValueToBoolean(ctx, argv[5]) ? 1 : 0);
    return nullptr;
}

// image, sx, sy, sw, sh, dx, dy, dw, dh, tx, ty, angle, flipX, flipY
JSValueRef JS_Canvas::_func_drawRotatedImage(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 14 || !JSValueIsObject(ctx, argv[0])) return nullptr;
    const ImageSource image = findImage(ctx, argv[0]);
    const auto [sx, sy, sw, sh, dx, dy, dw, dh, tx, ty, angle] = numbersFrom<11>(ctx, argv, 1);
    drawRotated(*this, image, tx, ty, angle, {sx, sy, sw, sh}, {dx, dy, dw, dh}, JSValueToBoolean(ctx, argv[12]),
                JSValueToBoolean(ctx, argv[13]));
    return nullptr;
}

// image, tile, x, y, tx, ty, angle
JSValueRef JS_Canvas::_func_drawRotatedImage2(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 7 || !JSValueIsObject(ctx, argv[0])) return nullptr;
    const ImageSource image = findImage(ctx, argv[0]);
    const float tileWidth = image.scriptImage ? float(image.scriptImage->framewidth()) : 0;
    const float tileHeight = image.scriptImage ? float(image.scriptImage->frameheight()) : 0;
    const auto origin = tileOrigin(JSValueToNumberFast(ctx, argv[1]), tileWidth, tileHeight,
                                   image.texture ? image.texture->width() : 0);
    if (!origin) return nullptr;
    const auto [x, y, tx, ty, angle] = numbersFrom<5>(ctx, argv, 2);
    drawRotated(*this, image, tx, ty, angle, {origin->x, origin->y, tileWidth, tileHeight}, {x, y, tileWidth, tileHeight},
                false, false);
    return nullptr;
}

// x, y, width, height: the canvas's own pixels, top row first; pixels outside it read 0.
JSValueRef JS_Canvas::_func_getImageData(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 4) return nullptr;
    const double requestedWidth = JSValueToNumberFast(ctx, argv[2]);
    const double requestedHeight = JSValueToNumberFast(ctx, argv[3]);
    if (!std::isfinite(requestedWidth) || !std::isfinite(requestedHeight)) return nullptr;
    const long x = scriptNumberToInt(JSValueToNumberFast(ctx, argv[0]));
    const long y = scriptNumberToInt(JSValueToNumberFast(ctx, argv[1]));
    const long w = scriptNumberToInt(requestedWidth);
    const long h = scriptNumberToInt(requestedHeight);
    if (w <= 0 || h <= 0) return nullptr;
    const std::size_t rowBytes = std::size_t(w) * 4;
    if (rowBytes > kMaxImageDataBytes / std::size_t(h)) {
        platform::logError("Canvas: getImageData of %ld x %ld pixels refused; at most %zu bytes", w, h,
                           kMaxImageDataBytes);
        return nullptr;
    }

    // Our own target, whichever canvas was drawing, with everything drawn so far (a path
    // filled while another canvas was current included).
    if (CanvasCurrentInstance() != this) switchToThisCanvas();
    flushBuffers(true);
    setFrameBuffer();

    // Rows as GL gives them: canvas row y first on an off-screen canvas, the bottom row first on
    // the screen canvas, whose GL rows count from the bottom.
    std::vector<std::uint8_t> pixels(rowBytes * std::size_t(h), 0);
    const Span columns = clip(x, w, width);
    const Span rows = clip(y, h, height);
    if (!columns.empty() && !rows.empty()) {
        const long readWidth = columns.end - columns.first;
        const long readHeight = rows.end - rows.first;
        std::vector<std::uint8_t> block(std::size_t(readWidth) * 4 * std::size_t(readHeight));
        const long glRow = inverted ? height - rows.end : rows.first;
        gl::api().readPixels(int(columns.first), int(glRow), int(readWidth), int(readHeight), block.data());
        const long firstRow = inverted ? y + h - rows.end : rows.first - y;
        for (long row = 0; row < readHeight; ++row) {
            std::copy_n(block.data() + std::size_t(row * readWidth * 4), std::size_t(readWidth) * 4,
                        pixels.data() + std::size_t(firstRow + row) * rowBytes + std::size_t(columns.first - x) * 4);
        }
    }

    const JSObjectRef result = makeScriptResult(ctx, "return new _native.ImageData()");
    auto* imageData = nativeObject<JS_ImageData>(ctx, result);
    if (!imageData) return nullptr;
    imageData->setWithContext(ctx, unsigned(h), unsigned(w), inverted, pixels);
    return result;
}

// image, repetition
JSValueRef JS_Canvas::_func_createPattern(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 2 || !JSValueIsObject(ctx, argv[0])) return nullptr;
    const JSObjectRef result = makeScriptResult(ctx, "return new _native.CanvasPattern()");
    auto* pattern = nativeObject<JS_CanvasPattern>(ctx, result);
    if (!pattern) return nullptr;
    pattern->init2(ctx, argc, argv);
    return result;
}

void JS_Canvas::fillWithPattern(float x, float y, float w, float h) {
    const std::shared_ptr<Texture> texture = fillPattern ? fillPattern->texture() : nullptr;
    if (!texture || texture->width() <= 0 || texture->height() <= 0) return;
    // A rectangle without an end would never finish tiling.
    if (!std::isfinite(w) || !std::isfinite(h)) return;
    setCurrentTexture(texture);
    rectDrawMode = kFilledQuads;
    const auto visible = visibleArea();
    if (!visible) return;
    const float tileWidth = float(texture->width());
    const float tileHeight = float(texture->height());
    const int style = fillPattern->repstyle();
    const bool acrossRepeats = style == JS_CanvasPattern::kRepeat || style == JS_CanvasPattern::kRepeatX;
    const bool downRepeats = style == JS_CanvasPattern::kRepeat || style == JS_CanvasPattern::kRepeatY;
    const int columns = acrossRepeats ? scriptNumberToInt(std::ceil(w / tileWidth)) : 1;
    const int rows = downRepeats ? scriptNumberToInt(std::ceil(h / tileHeight)) : 1;
    // However large the rectangle, only the tiles that reach the target are drawn.
    const Tiles across = tilesWithin(visible->x - x, visible->w, tileWidth, columns);
    const Tiles down = tilesWithin(visible->y - y, visible->h, tileHeight, rows);
    const long tiles = long(std::max(0, across.end - across.first)) * long(std::max(0, down.end - down.first));
    if (tiles > kMaxPatternTiles) {
        platform::logError("Canvas: a pattern fill of %ld tiles refused; at most %ld", tiles, kMaxPatternTiles);
        return;
    }
    const std::uint32_t color = globalAlpha * 0x01010101u;
    for (int i = across.first; i < across.end; ++i) {
        const float cw = std::trunc(std::min(w - float(i) * tileWidth, tileWidth));
        for (int j = down.first; j < down.end; ++j) {
            const float ch = std::trunc(std::min(h - float(j) * tileHeight, tileHeight));
            drawQuadWithColor(color, 0, 0, cw, ch, x + float(i) * tileWidth, y + float(j) * tileHeight, cw, ch, false, 0);
        }
    }
}
