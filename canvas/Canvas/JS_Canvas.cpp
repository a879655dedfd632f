#include "canvas/Canvas/JS_Canvas.h"

#include "canvas/Graphics/JS_Font.h"
#include "canvas/Graphics/JS_Texture.h"
#include "canvas/ScriptConversions.h"
#include "platform/gl/Context.h"
#include "platform/gl/Presenter.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"

#include <algorithm>
#include <numbers>
#include <utility>

namespace gl = platform::gl;

const JSNativeClass JS_Canvas::nativeClass{
    "JS_Canvas",
    make<JS_Canvas>,
    {
        jsFunction<&JS_Canvas::_func_getContext>("getContext"),
        jsFunction<&JS_Canvas::_func_save>("save"),
        jsFunction<&JS_Canvas::_func_restore>("restore"),
        jsFunction<&JS_Canvas::_func_rotate>("rotate"),
        jsFunction<&JS_Canvas::_func_translate>("translate"),
        jsFunction<&JS_Canvas::_func_scale>("scale"),
        jsFunction<&JS_Canvas::_func_clear>("clear"),
        jsFunction<&JS_Canvas::_func_drawFont>("drawFont"),
    },
    {
        jsProperty<&JS_Canvas::_get_width, &JS_Canvas::_set_width>("width"),
        jsProperty<&JS_Canvas::_get_height, &JS_Canvas::_set_height>("height"),
        jsGetter<&JS_Canvas::_get_requestedWidth>("requestedWidth"),
        jsGetter<&JS_Canvas::_get_requestedHeight>("requestedHeight"),
    }};

namespace {

// State of the shared GL context that all canvases draw through.
JS_Canvas* currentInstance = nullptr;
// CanvasGlobalTextureFrameBuffer and its colorRenderbuffer.
gl::RenderTarget offScreenTarget;

struct Projection {
    int width = 0;
    int height = 0;
    float scale = 0;
    bool inverted = false;
    bool operator==(const Projection&) const = default;
};
Projection previous;

// The design leaves GL trouble unreported; each kind is logged once, so a fault shows without
// flooding the log at the frame rate.
void reportOnce(const char* what, gl::Enum code) {
    static std::set<std::pair<std::string, gl::Enum>> reported;
    if (reported.emplace(what, code).second) VTLog("Canvas: %s 0x%x", what, unsigned(code));
}

void reportGlError() {
    if (const gl::Enum error = gl::api().getError(); error != gl::kNoError) reportOnce("GL error", error);
}

}  // namespace

std::uint32_t tag_gl_color::hex() const {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}

tag_gl_color tag_gl_color::fromHex(std::uint32_t hex) {
    return {std::uint8_t(hex), std::uint8_t(hex >> 8), std::uint8_t(hex >> 16), std::uint8_t(hex >> 24)};
}

JS_Canvas* JS_Canvas::CanvasCurrentInstance() { return currentInstance; }

void JS_Canvas::initWithContext(JSContextRef ctx, JSObjectRef scriptObject, std::size_t argc, const JSValueRef argv[]) {
    JS_BaseClass::initWithContext(ctx, scriptObject, argc, argv);
    gl::Context::shared().makeCurrent();
    setglDimentionsWithWidth(width, height, float(scale));
}

JS_Canvas::~JS_Canvas() {
    if (currentInstance == this) currentInstance = nullptr;
}

void JS_Canvas::setglDimentionsWithWidth(int w, int h, float s) {
    const Projection wanted{w, h, s, inverted};
    if (wanted == previous) return;
    gl::Api& api = gl::api();
    api.matrixMode(gl::kProjection);
    api.loadIdentity();
    api.orthof(0, float(w), float(h), 0, -1, 1);
    api.matrixMode(gl::kModelView);
    api.loadIdentity();
    if (inverted) {
        api.scalef(s, s, 1);
    } else {
        // Canvas row 0 goes into texture row 0, as in textures made from images.
        api.translatef(0, float(h), 0);
        api.scalef(s, -s, 1);
    }
    previous = wanted;
}

void JS_Canvas::switchToThisCanvas() {
    if (currentInstance) currentInstance->flushBuffers(true);
    setglDimentionsWithWidth(width, height, float(scale));
    prepareThisCanvas();
    currentTexture.reset();
    currentInstance = this;
    quadIndex = 0;
    drawCalls = 0;

    gl::Api& api = gl::api();
    api.disable(gl::kTexture2D);
    api.vertexPointer(2, gl::kFloat, 0, quadVertices.data());
    api.texCoordPointer(2, gl::kFloat, 0, textureVertices.data());
    api.colorPointer(4, gl::kUnsignedByte, 0, vertexColors.data());
    api.enableClientState(gl::kVertexArray);
    api.enableClientState(gl::kTextureCoordArray);
    api.enableClientState(gl::kColorArray);
}

void JS_Canvas::prepareThisCanvas() {
    lastFrameTime = platform::RunLoop::now();
    texture();
    // The shared framebuffer is made anew for the canvas at every switch.
    deleteFrameBuffer();
    setFrameBuffer();
}

void JS_Canvas::createFramebuffer() {
    if (!gl::Context::shared().valid() || offScreenTarget.framebuffer != 0) return;
    offScreenTarget = gl::RenderTarget::make(width, height);
    gl::Api& api = gl::api();
    api.framebufferTexture2D(gl::kColorAttachment0, texture()->textureId());
    if (const gl::Enum status = api.checkFramebufferStatus(); status != gl::kFramebufferComplete)
        reportOnce("incomplete off-screen framebuffer, status", status);
}

void JS_Canvas::deleteFrameBuffer() { offScreenTarget.remove(); }

void JS_Canvas::setFrameBuffer() {
    if (offScreenTarget.framebuffer == 0) createFramebuffer();
    gl::Api& api = gl::api();
    api.bindFramebuffer(offScreenTarget.framebuffer);
    api.viewport(0, 0, width, height);
}

std::shared_ptr<Texture> JS_Canvas::texture() {
    if (!texture_) {
        if (currentInstance) currentInstance->flushBuffers(true);
        texture_ = Texture::initWithWidth(width, height);
    }
    return texture_;
}

void JS_Canvas::flushBuffers(bool) {
    setglDimentionsWithWidth(width, height, float(scale));
    if (quadIndex > 0) {
        gl::Api& api = gl::api();
        if (lastRectDrawMode != kFilledQuads) {
            api.lineWidth(lineWidth);
            for (int quad = 0; quad < quadIndex; ++quad) api.drawArrays(gl::kLineStrip, quad * 6, 5);
        } else {
            api.drawArrays(gl::kTriangles, 0, quadIndex * 6);
        }
        reportGlError();
        ++drawCalls;
    }
    lastRectDrawMode = rectDrawMode;
    quadIndex = 0;
}

void JS_Canvas::setCurrentTexture(std::shared_ptr<Texture> texture) {
    if (currentInstance != this) switchToThisCanvas();
    gl::Api& api = gl::api();
    if (texture) {
        flushBuffers(true);
    } else if (currentTexture) {
        flushBuffers(true);
        api.disable(gl::kTexture2D);
        currentTexture.reset();
    }
    if (texture == currentTexture) return;
    if (!api.isEnabled(gl::kTexture2D)) api.enable(gl::kTexture2D);
    currentTexture = std::move(texture);
    currentTexture->bind();
}

void JS_Canvas::drawQuadWithColor(std::uint32_t color, float sx, float sy, float sw, float sh, float dx, float dy,
                                  float dw, float dh, bool flipX, float flipY) {
    if (quadIndex == 0 && drawCalls == 0) {
        setFrameBuffer();
    } else if (quadIndex >= kMaxQuads) {
        flushBuffers(true);
    }
    if (lastRectDrawMode != rectDrawMode) flushBuffers(false);

    const tag_gl_color bytes = tag_gl_color::fromHex(color);
    std::uint8_t* colors = vertexColors.data() + quadIndex * 24;
    for (int vertex = 0; vertex < 6; ++vertex) {
        colors[vertex * 4] = bytes.r;
        colors[vertex * 4 + 1] = bytes.g;
        colors[vertex * 4 + 2] = bytes.b;
        colors[vertex * 4 + 3] = bytes.a;
    }

    const float x2 = dx + dw;
    const float y2 = dy + dh;
    float* positions = quadVertices.data() + quadIndex * 12;
    if (rectDrawMode == kOutlineQuads) {
        const float outline[10] = {dx, dy, x2, dy, x2, y2, dx, y2, dx, dy};
        std::copy(std::begin(outline), std::end(outline), positions);
    } else {
        const float triangles[12] = {dx, dy, x2, dy, dx, y2, x2, dy, dx, y2, x2, y2};
        std::copy(std::begin(triangles), std::end(triangles), positions);
        if (currentTexture) {
            const float w = float(currentTexture->realWidth());
            const float h = float(currentTexture->realHeight());
            const float uL = (flipX ? sx + sw : sx) / w;
            const float uR = (flipX ? sx : sx + sw) / w;
            const float tT = (flipY == 0 ? sy : sy + sh) / h;
            const float tB = (flipY == 0 ? sy + sh : sy) / h;
            const float coordinates[12] = {uL, tT, uR, tT, uL, tB, uR, tT, uL, tB, uR, tB};
            std::copy(std::begin(coordinates), std::end(coordinates), textureVertices.data() + quadIndex * 12);
        }
    }
    ++quadIndex;
}

void JS_Canvas::markTextureUsed(const std::shared_ptr<JS_Texture>& texture) {
    texture->lastDrawn = lastFrameTime;
    drawnTextures.try_emplace(texture->key(), texture);
}

void JS_Canvas::freeUnusedTextures() {
    const double now = platform::RunLoop::now();
    std::erase_if(drawnTextures, [now](const auto& entry) {
        const auto& texture = entry.second;
        if (now - texture->lastDrawn <= kTextureIdleSeconds) return false;
        texture->unload();
        return true;
    });
}

void JS_Canvas::freeAllTextures() { drawnTextures.clear(); }

void JS_Canvas::doScale(float) {}

template <class Change>
void JS_Canvas::transform(Change change) {
    flushBuffers(false);
    change(gl::api());
}

void JS_Canvas::clear() {
    // Flushes and binds this canvas's own target first, so that clearing one canvas never wipes
    // the canvas that happens to be current.
    if (currentInstance == this) {
        flushBuffers(true);
    } else {
        switchToThisCanvas();
    }
    setFrameBuffer();
    gl::Api& api = gl::api();
    api.clearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    api.clear(gl::kColorBufferBit);
}

JSValueRef JS_Canvas::_func_getContext(JSContextRef, std::size_t, const JSValueRef[]) { return object; }

JSValueRef JS_Canvas::_func_save(JSContextRef, std::size_t, const JSValueRef[]) {
    transform([](gl::Api& api) { api.pushMatrix(); });
    return nullptr;
}

JSValueRef JS_Canvas::_func_restore(JSContextRef, std::size_t, const JSValueRef[]) {
    transform([](gl::Api& api) { api.popMatrix(); });
    return nullptr;
}

JSValueRef JS_Canvas::_func_rotate(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const float angle = scriptFloat(ctx, argumentAt(ctx, argc, argv, 0));
    transform([angle](gl::Api& api) { api.rotatef(angle * 180 / std::numbers::pi_v<float>, 0, 0, 1); });
    return nullptr;
}

JSValueRef JS_Canvas::_func_translate(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const float x = scriptFloat(ctx, argumentAt(ctx, argc, argv, 0));
    const float y = scriptFloat(ctx, argumentAt(ctx, argc, argv, 1));
    transform([x, y](gl::Api& api) { api.translatef(x, y, 0); });
    return nullptr;
}

JSValueRef JS_Canvas::_func_scale(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const float x = scriptFloat(ctx, argumentAt(ctx, argc, argv, 0));
    const float y = scriptFloat(ctx, argumentAt(ctx, argc, argv, 1));
    transform([x, y](gl::Api& api) { api.scalef(x, y, 1); });
    return nullptr;
}

JSValueRef JS_Canvas::_func_clear(JSContextRef, std::size_t, const JSValueRef[]) {
    clear();
    return nullptr;
}

// Font, text, x, y (the top of the glyphs), alignment.
JSValueRef JS_Canvas::_func_drawFont(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const JS_Font* font = argc > 4 ? nativeObject<JS_Font>(ctx, argv[0]) : nullptr;
    if (!font) return nullptr;
    const std::shared_ptr<Font> glyphs = font->font();
    setCurrentTexture(glyphs);
    const std::u16string text = JSValueToUTF16String(ctx, argv[1]).value_or(std::u16string());
    float pen = scriptFloat(ctx, argv[2]) + glyphs->offsetForText(text, scriptInt(ctx, argv[4]));
    const float y = scriptFloat(ctx, argv[3]);
    const float glyphHeight = float(glyphs->height());
    const std::uint32_t color = globalAlpha * 0x01010101u;
    rectDrawMode = kFilledQuads;
    for (const char16_t character : text) {
        float glyphX = 0;
        float glyphY = 0;
        glyphs->indexForChar(character, glyphX, glyphY);
        const float glyphWidth = glyphs->widthForChar(character);
        drawQuadWithColor(color, glyphX, glyphY, glyphWidth, glyphHeight, pen, y, glyphWidth, glyphHeight, false, 0);
        pen += glyphWidth + 1;
    }
    return nullptr;
}

JSValueRef JS_Canvas::_get_width(JSContextRef ctx) { return JSValueMakeNumber(ctx, width); }

void JS_Canvas::_set_width(JSContextRef ctx, JSValueRef value) {
    width = scriptInt(ctx, value);
    requestedWidth = width;
    doScale(float(scale));
    setglDimentionsWithWidth(width, height, float(scale));
}

JSValueRef JS_Canvas::_get_height(JSContextRef ctx) { return JSValueMakeNumber(ctx, height); }

void JS_Canvas::_set_height(JSContextRef ctx, JSValueRef value) {
    const int number = scriptInt(ctx, value);
    height = number <= 8 ? 9 : number;
    requestedHeight = height;
    doScale(float(scale));
    setglDimentionsWithWidth(width, height, float(scale));
}

JSValueRef JS_Canvas::_get_requestedWidth(JSContextRef ctx) { return JSValueMakeNumber(ctx, requestedWidth); }

JSValueRef JS_Canvas::_get_requestedHeight(JSContextRef ctx) { return JSValueMakeNumber(ctx, requestedHeight); }
