/*
 * Binds the script canvas object to GL drawing. Rectangles, glyphs and images are batched as quads
 * in each canvas's vertex arrays and drawn when the batch is flushed, while paths are rasterised
 * into a CanvasPath bitmap that is drawn as one textured quad. All canvases share one GL context,
 * one off-screen framebuffer, one blend and one projection, so a canvas must become current
 * through switchToThisCanvas. That call flushes the previous canvas, attaches this canvas's
 * texture to the framebuffer and points the vertex arrays at this canvas's buffers. A batch ends
 * when the texture, the quad kind, the transform, the alpha or the composite operation changes, or
 * when the batch is full; a pending path is drawn before any quad that follows it. Native storage
 * is counted through CanvasStorage when the texture or the path is first made.
 */
#include "canvas/Canvas/JS_Canvas.h"

#include "canvas/Canvas/CanvasImages.h"

#include "canvas/Canvas/CanvasPath.h"
#include "canvas/Canvas/CanvasSize.h"
#include "canvas/Canvas/JS_CanvasPattern.h"

#include "canvas/Graphics/JS_Font.h"
#include "canvas/Graphics/JS_Texture.h"
#include "canvas/ScriptConversions.h"
#include "platform/gl/Context.h"
#include "platform/gl/Presenter.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/AsciiText.h"

#include <algorithm>
#include <numbers>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace gl = platform::gl;

// The members scripts see: functions by name, and properties with a getter and a setter, except
// requestedWidth and requestedHeight, which have getters only.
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
        jsFunction<&JS_Canvas::_func_fillRect>("fillRect"),
        jsFunction<&JS_Canvas::_func_strokeRect>("strokeRect"),
        jsFunction<&JS_Canvas::_func_clearRect>("clearRect"),
        jsFunction<&JS_Canvas::_func_beginPath>("beginPath"),
        jsFunction<&JS_Canvas::_func_closePath>("closePath"),
        jsFunction<&JS_Canvas::_func_moveTo>("moveTo"),
        jsFunction<&JS_Canvas::_func_lineTo>("lineTo"),
        jsFunction<&JS_Canvas::_func_quadraticCurveTo>("quadraticCurveTo"),
        jsFunction<&JS_Canvas::_func_bezierCurveTo>("bezierCurveTo"),
        jsFunction<&JS_Canvas::_func_arcTo>("arcTo"),
        jsFunction<&JS_Canvas::_func_arc>("arc"),
        jsFunction<&JS_Canvas::_func_rect>("rect"),
        jsFunction<&JS_Canvas::_func_fill>("fill"),
        jsFunction<&JS_Canvas::_func_stroke>("stroke"),
        jsFunction<&JS_Canvas::_func_isPointInPath>("isPointInPath"),
        jsFunction<&JS_Canvas::_func_testFunction>("testFunction"),
        jsFunction<&JS_Canvas::_func_drawImage>("drawImage"),
        jsFunction<&JS_Canvas::_func_drawImageTile>("drawImageTile"),
        jsFunction<&JS_Canvas::_func_drawImageTile2>("drawImageTile2"),
        jsFunction<&JS_Canvas::_func_drawRotatedImage>("drawRotatedImage"),
        jsFunction<&JS_Canvas::_func_drawRotatedImage2>("drawRotatedImage2"),
        jsFunction<&JS_Canvas::_func_getImageData>("getImageData"),
        jsFunction<&JS_Canvas::_func_createPattern>("createPattern"),
        jsFunction<&JS_Canvas::_func_fillText>("fillText"),
        jsFunction<&JS_Canvas::_func_strokeText>("strokeText"),
        jsFunction<&JS_Canvas::_func_measureText>("measureText"),
    },
    {
        jsProperty<&JS_Canvas::_get_width, &JS_Canvas::_set_width>("width"),
        jsProperty<&JS_Canvas::_get_height, &JS_Canvas::_set_height>("height"),
        jsGetter<&JS_Canvas::_get_requestedWidth>("requestedWidth"),
        jsGetter<&JS_Canvas::_get_requestedHeight>("requestedHeight"),
        jsProperty<&JS_Canvas::_get_fillStyle, &JS_Canvas::_set_fillStyle>("fillStyle"),
        jsProperty<&JS_Canvas::_get_strokeStyle, &JS_Canvas::_set_strokeStyle>("strokeStyle"),
        jsProperty<&JS_Canvas::_get_clearStyle, &JS_Canvas::_set_clearStyle>("clearStyle"),
        jsProperty<&JS_Canvas::_get_lineWidth, &JS_Canvas::_set_lineWidth>("lineWidth"),
        jsProperty<&JS_Canvas::_get_globalAlpha, &JS_Canvas::_set_globalAlpha>("globalAlpha"),
        jsProperty<&JS_Canvas::_get_globalCompositeOperation, &JS_Canvas::_set_globalCompositeOperation>(
            "globalCompositeOperation"),
        jsProperty<&JS_Canvas::_get_samplingMode, &JS_Canvas::_set_samplingMode>("samplingMode"),
        jsProperty<&JS_Canvas::_get_font, &JS_Canvas::_set_font>("font"),
        jsProperty<&JS_Canvas::_get_textAlign, &JS_Canvas::_set_textAlign>("textAlign"),
    }};

namespace {

// State of the shared GL context that all canvases draw through.
JS_Canvas* currentInstance = nullptr;
// CanvasGlobalTextureFrameBuffer, drawing into the current canvas's texture.
gl::RenderTarget offScreenTarget;

// The projection last loaded into the shared GL state. setglDimentionsWithWidth skips reloading
// when the same one is asked for, so switching between canvases of equal size, scale and
// orientation reloads nothing.
struct Projection {
    int width = 0;
    int height = 0;
    float scale = 0;
    bool inverted = false;
    bool operator==(const Projection&) const = default;
};
Projection previous;

// RGBA bytes of storage of the size: its sides rounded up to powers of two.
std::size_t storageBytes(CanvasSize size) {
    // Example: a 300x200 canvas is stored as 512x256, which is 512*256*4 = 524288 bytes.
    return std::size_t(platform::ui::Image::nextPowerOfTwo(size.width)) *
           std::size_t(platform::ui::Image::nextPowerOfTwo(size.height)) * 4;
}

// The design leaves GL trouble unreported; each kind is logged once, so a fault shows without
// flooding the log at the frame rate.
void reportOnce(const char* what, gl::Enum code) {
    // Keyed by message and code, so a new code for the same message is logged once more.
    static std::set<std::pair<std::string, gl::Enum>> reported;
    if (reported.emplace(what, code).second) VTLog("Canvas: %s 0x%x", what, unsigned(code));
}

void reportGlError() {
    // Called after each flushed draw; an error kind that repeats is reported only the first time.
    if (const gl::Enum error = gl::api().getError(); error != gl::kNoError) reportOnce("GL error", error);
}

struct BlendFactors {
    gl::Enum source;
    gl::Enum destination;
};

struct CompositeOperation {
    std::string_view name;
    BlendFactors factors;
};

// Looked up in this order, the first match winning.
constexpr CompositeOperation kCompositeOperations[] = {
    {"lighter", {gl::kSrcAlpha, gl::kOne}},
    {"darker", {gl::kZero, gl::kSrcColor}},
    {"source-over", {gl::kOne, gl::kOneMinusSrcAlpha}},
    {"copy", {gl::kOne, gl::kZero}},
    {"destination-over", {gl::kOneMinusDstAlpha, gl::kOne}},
    {"source-in", {gl::kDstAlpha, gl::kZero}},
    {"destination-in", {gl::kZero, gl::kSrcAlpha}},
    {"source-out", {gl::kOneMinusDstAlpha, gl::kZero}},
    {"destination-out", {gl::kZero, gl::kOneMinusSrcAlpha}},
    {"source-atop", {gl::kDstAlpha, gl::kOneMinusSrcAlpha}},
    {"destination-atop", {gl::kOneMinusDstAlpha, gl::kSrcAlpha}},
    {"xor", {gl::kOneMinusDstAlpha, gl::kOneMinusSrcAlpha}},
};

// Matches case-insensitively. An unknown name gives nullopt, so callers leave both the GL blend
// and the stored operation unchanged.
std::optional<BlendFactors> compositeFactors(std::string_view name) {
    for (const CompositeOperation& operation : kCompositeOperations) {
        if (platform::equalsIgnoringCase(operation.name, name)) return operation.factors;
    }
    return std::nullopt;
}

template <class Number>
Number scriptArgument(JSContextRef ctx, JSValueRef value) {
    // The conversion is chosen by the parameter type of the CanvasPath operation, so int
    // parameters such as arc's anticlockwise are read as integers.
    if constexpr (std::is_same_v<Number, int>) {
        return scriptInt(ctx, value);
    } else {
        return scriptFloat(ctx, value);
    }
}

// The first Count arguments as floats, missing ones read as undefined.
template <std::size_t Count>
std::array<float, Count> floatArguments(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    std::array<float, Count> numbers{};
    for (std::size_t i = 0; i < Count; ++i) numbers[i] = scriptFloat(ctx, argumentAt(ctx, argc, argv, i));
    return numbers;
}

}  // namespace

// Null until a canvas switches in, and null again after that canvas is destroyed.
JS_Canvas* JS_Canvas::CanvasCurrentInstance() { return currentInstance; }

// The shared context is made current before the projection is set up, because the projection is GL
// matrix state.
void JS_Canvas::initWithContext(JSContextRef ctx, JSObjectRef scriptObject, std::size_t argc, const JSValueRef argv[]) {
    JS_BaseClass::initWithContext(ctx, scriptObject, argc, argv);
    gl::Context::shared().makeCurrent();
    setUpProjection();
}

JS_Canvas::~JS_Canvas() {
    // Clearing the pointer keeps a later switch from flushing a destroyed canvas.
    if (currentInstance == this) currentInstance = nullptr;
}

// A canvas asked larger than the largest is drawn as its top-left part, at one pixel a unit.
void JS_Canvas::setUpProjection() {
    const CanvasSize stored = storedCanvasSize(width, height);
    setglDimentionsWithWidth(stored.width, stored.height, float(scale));
}

void JS_Canvas::setglDimentionsWithWidth(int w, int h, float s) {
    // inverted is part of the key, so a canvas of the same size but the other orientation still
    // reloads the projection.
    const Projection wanted{w, h, s, inverted};
    if (wanted == previous) return;
    gl::Api& api = gl::api();
    api.matrixMode(gl::kProjection);
    api.loadIdentity();
    // Top 0 and bottom h put y downwards, in units of stored pixels.
    api.orthof(0, float(w), float(h), 0, -1, 1);
    api.matrixMode(gl::kModelView);
    // previous must be set first, because loadBaseModelView reads it.
    previous = wanted;
    loadBaseModelView();
}

void JS_Canvas::loadBaseModelView() {
    gl::Api& api = gl::api();
    api.loadIdentity();
    // Reads previous rather than this canvas's fields, so it matches the projection loaded last;
    // drawPath relies on this to reset the model-view for the bitmap. Example, not inverted: with
    // height 100 and scale 1, canvas y 0 becomes 100, the projection's bottom, which is row 0 of a
    // GL framebuffer.
    if (previous.inverted) {
        api.scalef(previous.scale, previous.scale, 1);
    } else {
        // Canvas row 0 goes into texture row 0, as in textures made from images.
        api.translatef(0, float(previous.height), 0);
        api.scalef(previous.scale, -previous.scale, 1);
    }
}

void JS_Canvas::switchToThisCanvas() {
    // The previous canvas's pending quads and path belong to its own texture, which stays attached
    // until prepareThisCanvas rebuilds the framebuffer, so they are flushed first.
    if (currentInstance) currentInstance->flushBuffers(true);
    setUpProjection();
    prepareThisCanvas();
    // Cleared together with disabling texturing below, so the state matches no texture and the
    // next setCurrentTexture with a texture binds it.
    currentTexture.reset();
    currentInstance = this;
    // Zeroing both counters makes the first quad after the switch bind the framebuffer and the
    // viewport in drawQuadWithColor.
    quadIndex = 0;
    drawCalls = 0;
    // The blend is shared GL state, so this canvas's operation is applied on every switch.
    setBlendForGCO(globalCompositeOperation);

    gl::Api& api = gl::api();
    api.disable(gl::kTexture2D);
    // GL reads the vertex data from these arrays when it draws, so each switch points the client
    // arrays at the new canvas's buffers.
    api.vertexPointer(2, gl::kFloat, 0, quadVertices.data());
    api.texCoordPointer(2, gl::kFloat, 0, textureVertices.data());
    api.colorPointer(4, gl::kUnsignedByte, 0, vertexColors.data());
    api.enableClientState(gl::kVertexArray);
    api.enableClientState(gl::kTextureCoordArray);
    api.enableClientState(gl::kColorArray);
}

void JS_Canvas::prepareThisCanvas() {
    // Textures drawn until the next switch are stamped with this time, which freeUnusedTextures
    // reads.
    lastFrameTime = platform::RunLoop::now();
    // The texture is made before the framebuffer, because the framebuffer attaches it.
    texture();
    // The shared framebuffer is made anew for the canvas at every switch.
    deleteFrameBuffer();
    setFrameBuffer();
}

void JS_Canvas::createFramebuffer() {
    // Made only with a valid shared context and only when no framebuffer exists. The canvas's
    // texture is the colour attachment, so drawing lands directly in that texture.
    if (!gl::Context::shared().valid() || offScreenTarget.framebuffer != 0) return;
    // The colour renderbuffer the texture replaces at once is left out: storage of the canvas's
    // size made at every switch only to be dropped cost as much as the texture itself.
    offScreenTarget = gl::RenderTarget::forTexture(texture()->textureId());
    // An incomplete framebuffer is logged once for each status and otherwise left as it is.
    if (const gl::Enum status = gl::api().checkFramebufferStatus(); status != gl::kFramebufferComplete)
        reportOnce("incomplete off-screen framebuffer, status", status);
}

void JS_Canvas::deleteFrameBuffer() { offScreenTarget.remove(); }

void JS_Canvas::setFrameBuffer() {
    if (offScreenTarget.framebuffer == 0) createFramebuffer();
    gl::Api& api = gl::api();
    api.bindFramebuffer(offScreenTarget.framebuffer);
    const CanvasSize stored = storedCanvasSize(width, height);
    // The viewport covers only the stored part, matching the projection from setUpProjection, so
    // stored pixels map one to one.
    api.viewport(0, 0, stored.width, stored.height);
}

std::shared_ptr<Texture> JS_Canvas::texture() {
    // Made once, at the stored size, and its bytes are counted before it is made.
    if (!texture_) {
        // The current canvas's pending drawing is flushed before the count below, which may run a
        // full collection and let go of dropped canvases.
        if (currentInstance) currentInstance->flushBuffers(true);
        const CanvasSize stored = storedCanvasSize(width, height);
        storage_.hold(objectCtx, storageBytes(stored));
        texture_ = Texture::initWithWidth(stored.width, stored.height);
    }
    return texture_;
}

void JS_Canvas::flushBuffers(bool force) {
    // The projection is set first, because this flush may follow a size change or another canvas's
    // projection; when nothing changed, the call returns at once.
    setUpProjection();
    // A modified path waits for a forced flush or for pending quads to be drawn with, so several
    // fills in a row are uploaded once.
    if (pathIsModified && (force || quadIndex > 0)) {
        // Cleared before drawPath, because drawPath flushes again through setCurrentTexture and
        // drawQuadWithColor, which would otherwise enter it again.
        pathIsModified = false;
        drawPath();
    }
    if (quadIndex > 0) {
        gl::Api& api = gl::api();
        // The batch is drawn in lastRectDrawMode, the mode its quads were written in; a mode
        // change flushes before new quads are added, and the mode is updated below.
        if (lastRectDrawMode != kFilledQuads) {
            api.lineWidth(lineWidth);
            // Each outline is a 5-vertex line strip in a 6-vertex slot; for example quad 2 uses
            // vertices 12 to 16.
            for (int quad = 0; quad < quadIndex; ++quad) api.drawArrays(gl::kLineStrip, quad * 6, 5);
        } else {
            api.drawArrays(gl::kTriangles, 0, quadIndex * 6);
        }
        reportGlError();
        // drawQuadWithColor reads drawCalls: when both it and quadIndex are zero, nothing has
        // bound the framebuffer since the switch.
        ++drawCalls;
    }
    lastRectDrawMode = rectDrawMode;
    quadIndex = 0;
}

void JS_Canvas::setCurrentTexture(std::shared_ptr<Texture> texture) {
    // A canvas that draws while another is current first takes over the shared state.
    if (currentInstance != this) switchToThisCanvas();
    // The batch drawn so far keeps its texture: only a change of texture ends it.
    if (texture == currentTexture) return;
    // The pending quads use the old texture, so they are drawn before it is replaced.
    flushBuffers(true);
    gl::Api& api = gl::api();
    if (!texture) {
        api.disable(gl::kTexture2D);
        currentTexture.reset();
        return;
    }
    if (!api.isEnabled(gl::kTexture2D)) api.enable(gl::kTexture2D);
    currentTexture = std::move(texture);
    currentTexture->bind();
}

void JS_Canvas::drawQuadWithColor(std::uint32_t color, float sx, float sy, float sw, float sh, float dx, float dy,
                                  float dw, float dh, bool flipX, float flipY) {
    // A pending path is drawn first, so it lands under the quads drawn after the fill or stroke.
    drawPendingPath();
    // The first quad since a switch binds this canvas's framebuffer and viewport; a full batch is
    // flushed before the arrays would overflow.
    if (quadIndex == 0 && drawCalls == 0) {
        setFrameBuffer();
    } else if (quadIndex >= kMaxQuads) {
        flushBuffers(true);
    }
    // One draw call handles one mode, so a mode change ends the batch.
    if (lastRectDrawMode != rectDrawMode) flushBuffers(false);

    // Each quad takes 6 vertices: 24 colour bytes, 12 position floats and 12 texture-coordinate
    // floats.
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
    // An outline fills the first 5 of its 6 position slots with a closed loop around the
    // rectangle.
    if (rectDrawMode == kOutlineQuads) {
        const float outline[10] = {dx, dy, x2, dy, x2, y2, dx, y2, dx, dy};
        std::copy(std::begin(outline), std::end(outline), positions);
    } else {
        const float triangles[12] = {dx, dy, x2, dy, dx, y2, x2, dy, dx, y2, x2, y2};
        std::copy(std::begin(triangles), std::end(triangles), positions);
        // Without a texture the coordinates are left as they were; texturing is disabled then, so
        // they are not read.
        if (currentTexture) {
            const float w = float(currentTexture->realWidth());
            const float h = float(currentTexture->realHeight());
            // Coordinates are source pixels divided by the texture's real size. Example: sx 16 and
            // sw 32 in a 64-wide texture give 0.25 to 0.75, swapped when flipX is set.
            const float uL = (flipX ? sx + sw : sx) / w;
            const float uR = (flipX ? sx : sx + sw) / w;
            // Any non-zero flipY swaps the top and bottom coordinates.
            const float tT = (flipY == 0 ? sy : sy + sh) / h;
            const float tB = (flipY == 0 ? sy + sh : sy) / h;
            const float coordinates[12] = {uL, tT, uR, tT, uL, tB, uR, tT, uL, tB, uR, tB};
            std::copy(std::begin(coordinates), std::end(coordinates), textureVertices.data() + quadIndex * 12);
        }
    }
    ++quadIndex;
}

void JS_Canvas::markTextureUsed(const std::shared_ptr<JS_Texture>& texture) {
    // Stamped with the time of this canvas's last switch, not the current time, so all textures
    // drawn since the switch share one stamp.
    texture->lastDrawn = lastFrameTime;
    // An entry already in the map for the key is kept.
    drawnTextures.try_emplace(texture->key(), texture);
}

void JS_Canvas::freeUnusedTextures() {
    const double now = platform::RunLoop::now();
    // A texture idle longer than kTextureIdleSeconds is unloaded and removed from the map; one
    // idle for exactly that long stays.
    std::erase_if(drawnTextures, [now](const auto& entry) {
        const auto& texture = entry.second;
        if (now - texture->lastDrawn <= kTextureIdleSeconds) return false;
        texture->unload();
        return true;
    });
}

// Only the map's references are dropped; unlike freeUnusedTextures, this does not call unload.
void JS_Canvas::freeAllTextures() { drawnTextures.clear(); }

void JS_Canvas::doScale(float) {}

void JS_Canvas::initializeCanvasPath() {
    // Made only once; a canvas resized later keeps the path object made at the size it had then.
    if (canvasPath) return;
    // Its bitmap, and the texture the bitmap's rows go into, at most as large.
    storage_.hold(objectCtx, 2 * storageBytes(storedCanvasSize(width, height)));
    canvasPath = CanvasPath::initWithWidth(width, height);
}

template <class... Numbers>
JSValueRef JS_Canvas::callPath(void (CanvasPath::*operation)(Numbers...), JSContextRef ctx, std::size_t argc,
                               const JSValueRef argv[]) {
    initializeCanvasPath();
    // One argument is expanded for each parameter of the CanvasPath operation; index i reads
    // argv[i], or undefined past argc.
    [&]<std::size_t... Index>(std::index_sequence<Index...>) {
        // A braced list converts in order, so scripts see their arguments read first to last.
        const std::tuple<Numbers...> numbers{scriptArgument<Numbers>(ctx, argumentAt(ctx, argc, argv, Index))...};
        std::apply([&](Numbers... values) { ((*canvasPath).*operation)(values...); }, numbers);
    }(std::index_sequence_for<Numbers...>{});
    return nullptr;
}

void JS_Canvas::drawPendingPath() {
    // A forced flush draws the path even when no quads are pending.
    if (pathIsModified) flushBuffers(true);
}

void JS_Canvas::drawPath() {
    // The drawing operation that caused this flush goes on with the texture and kind of quad it
    // chose.
    const std::shared_ptr<Texture> chosenTexture = currentInstance == this ? currentTexture : nullptr;
    const int chosenMode = rectDrawMode;
    // Where the path drew nothing the bitmap is transparent, which leaves the target as it is
    // unless the composite operation clears what transparent pixels cover ("copy",
    // "source-in", ...): then the whole bitmap is drawn, else only what the path covers. Its rows
    // go into the top of the bitmap's texture.
    const bool whole = !transparentKeepsTarget();
    const platform::ui::PixelRect part =
        whole ? platform::ui::PixelRect{0, 0, canvasPath->m_width, canvasPath->m_height} : canvasPath->drawn();
    // An empty drawn area draws nothing; the caller has already cleared pathIsModified.
    if (part.width <= 0 || part.height <= 0) return;
    // Example: when only rows 40 to 59 were drawn, firstRow is 40 and rowCount 20, so texture rows
    // 0 to 19 hold bitmap rows 40 to 59 and the quad samples from y - firstRow = 0.
    const int firstRow = whole ? 0 : part.y;
    const int rowCount = whole ? canvasPath->realHeight : part.height;
    // The texture change flushes the pending quads, which are drawn before the path.
    setCurrentTexture(canvasPath->textureFor(rowCount));
    // This uploads into the texture bound just above and clears those bitmap rows, so drawn() has
    // to be read before it.
    canvasPath->moveIntoTexture(firstRow, rowCount);
    gl::Api& api = gl::api();
    // The bitmap is in canvas coordinates already.
    api.pushMatrix();
    loadBaseModelView();
    rectDrawMode = kFilledQuads;
    const float x = float(part.x);
    const float y = float(part.y);
    const float w = float(part.width);
    const float h = float(part.height);
    // Every colour byte is the global alpha, so the premultiplied bitmap is faded evenly; alpha
    // 128, for example, gives 0x80808080.
    drawQuadWithColor(globalAlpha * 0x01010101u, x, y - float(firstRow), w, h, x, y, w, h, false, 0);
    // Flushed while the base model-view is loaded, because GL applies the matrix when it draws.
    flushBuffers(false);
    api.popMatrix();
    // The caller's quad kind and texture are restored, so the interrupted operation goes on with
    // them.
    rectDrawMode = chosenMode;
    setCurrentTexture(chosenTexture);
}

bool JS_Canvas::transparentKeepsTarget() const {
    // With blending off, every pixel replaces the target, transparent ones included.
    if (!gl::api().isEnabled(gl::kBlend)) return false;
    const std::optional<BlendFactors> factors = compositeFactors(globalCompositeOperation);
    // Only a destination factor of one or one-minus-source-alpha leaves the target unchanged under
    // a zero-alpha pixel: e.g. source-over, lighter and xor do, while copy and destination-in do
    // not.
    return factors && (factors->destination == gl::kOne || factors->destination == gl::kOneMinusSrcAlpha);
}

bool JS_Canvas::setBlendForGCO(const std::string& name) {
    const std::optional<BlendFactors> factors = compositeFactors(name);
    // The GL blend is set only for a known name; false tells the caller to keep its stored name.
    if (factors) gl::api().blendFunc(factors->source, factors->destination);
    return factors.has_value();
}

template <class Change>
void JS_Canvas::transform(Change change) {
    // Queued quads were placed under the old matrix, and GL applies the matrix when it draws, so
    // they are drawn before the matrix changes.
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
    // glClear is not limited by the viewport, so the whole attached texture takes clearStyle's
    // colour.
    api.clearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    api.clear(gl::kColorBufferBit);
}

// The canvas object is its own drawing context.
JSValueRef JS_Canvas::_func_getContext(JSContextRef, std::size_t, const JSValueRef[]) { return object; }

JSValueRef JS_Canvas::_func_save(JSContextRef, std::size_t, const JSValueRef[]) {
    // The GL matrix stack and the path's transform stack are pushed together, so that the path
    // sees the same transform as quads; the path's stack is kept only once the path exists.
    transform([](gl::Api& api) { api.pushMatrix(); });
    if (canvasPath) canvasPath->save();
    return nullptr;
}

JSValueRef JS_Canvas::_func_restore(JSContextRef, std::size_t, const JSValueRef[]) {
    transform([](gl::Api& api) { api.popMatrix(); });
    if (canvasPath) canvasPath->restore();
    return nullptr;
}

JSValueRef JS_Canvas::_func_rotate(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const float angle = scriptFloat(ctx, argumentAt(ctx, argc, argv, 0));
    // GL takes degrees and the path takes radians: 1.5708 radians become about 90 degrees.
    transform([angle](gl::Api& api) { api.rotatef(angle * 180 / std::numbers::pi_v<float>, 0, 0, 1); });
    if (canvasPath) canvasPath->rotate(angle);
    return nullptr;
}

JSValueRef JS_Canvas::_func_translate(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const float x = scriptFloat(ctx, argumentAt(ctx, argc, argv, 0));
    const float y = scriptFloat(ctx, argumentAt(ctx, argc, argv, 1));
    transform([x, y](gl::Api& api) { api.translatef(x, y, 0); });
    if (canvasPath) canvasPath->translate(x, y);
    return nullptr;
}

JSValueRef JS_Canvas::_func_scale(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const float x = scriptFloat(ctx, argumentAt(ctx, argc, argv, 0));
    const float y = scriptFloat(ctx, argumentAt(ctx, argc, argv, 1));
    transform([x, y](gl::Api& api) { api.scalef(x, y, 1); });
    if (canvasPath) canvasPath->scale(x, y);
    return nullptr;
}

JSValueRef JS_Canvas::_func_clear(JSContextRef, std::size_t, const JSValueRef[]) {
    clear();
    return nullptr;
}

// Font, text, x, y (the top of the glyphs), alignment. The glyphs lie on one row, each right of
// the one before: only those that reach the part of the canvas drawing can reach are drawn, and
// the text is read no further than its right edge, so a long text costs what it shows.
JSValueRef JS_Canvas::_func_drawFont(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // Fewer than five arguments, or a first argument without a native font, draws nothing.
    const JS_Font* font = argc > 4 ? nativeObject<JS_Font>(ctx, argv[0]) : nullptr;
    if (!font) return nullptr;
    const std::shared_ptr<Font> glyphs = font->font();
    setCurrentTexture(glyphs);
    // A text that fails to convert is drawn as empty.
    const std::u16string text = JSValueToUTF16String(ctx, argv[1]).value_or(std::u16string());
    // In doubles: a float pen stops moving once it passes 2^24.
    double pen = double(scriptFloat(ctx, argv[2])) + glyphs->offsetForText(text, scriptInt(ctx, argv[4]));
    const float y = scriptFloat(ctx, argv[3]);
    const float glyphHeight = float(glyphs->height());
    const std::uint32_t color = globalAlpha * 0x01010101u;
    rectDrawMode = kFilledQuads;
    const auto visible = visibleArea();
    // The whole row is skipped when there is no visible area or when the glyph band lies wholly
    // above or below it.
    if (!visible || y + glyphHeight < visible->y || y > visible->y + visible->h) return nullptr;
    const double right = visible->x + visible->w;
    long glyphsDrawn = 0;
    for (const char16_t character : text) {
        // Glyphs are laid out left to right, so once the pen passes the right edge no later glyph
        // can show.
        if (pen > right) break;
        // A transform that shrinks the text towards nothing brings all of it into view.
        if (glyphsDrawn == kMaxFontGlyphs) {
            platform::logError("Canvas: drawFont stopped after %ld glyphs in view", kMaxFontGlyphs);
            break;
        }
        const float glyphWidth = glyphs->widthForChar(character);
        // A glyph whose right edge reaches the visible left edge is drawn; glyphs wholly left of
        // it only move the pen.
        if (pen + glyphWidth >= visible->x) {
            float glyphX = 0;
            float glyphY = 0;
            glyphs->indexForChar(character, glyphX, glyphY);
            drawQuadWithColor(color, glyphX, glyphY, glyphWidth, glyphHeight, float(pen), y, glyphWidth, glyphHeight,
                              false, 0);
            ++glyphsDrawn;
        }
        // Each glyph advances the pen by its width plus one pixel; with widths 5 and 7 from pen
        // 10, the next glyphs start at 16 and then 24.
        pen += glyphWidth + 1;
    }
    return nullptr;
}

JSValueRef JS_Canvas::_get_width(JSContextRef ctx) { return JSValueMakeNumber(ctx, width); }

void JS_Canvas::_set_width(JSContextRef ctx, JSValueRef value) {
    // width and requestedWidth both take the script's number; storage and the projection use the
    // stored part, which may be smaller.
    width = scriptInt(ctx, value);
    requestedWidth = width;
    doScale(float(scale));
    setUpProjection();
}

JSValueRef JS_Canvas::_get_height(JSContextRef ctx) { return JSValueMakeNumber(ctx, height); }

void JS_Canvas::_set_height(JSContextRef ctx, JSValueRef value) {
    const int number = scriptInt(ctx, value);
    // Heights of 8 or less become 9: 0 gives 9, 9 stays 9 and 10 stays 10.
    height = number <= 8 ? 9 : number;
    requestedHeight = height;
    doScale(float(scale));
    setUpProjection();
}

JSValueRef JS_Canvas::_get_requestedWidth(JSContextRef ctx) { return JSValueMakeNumber(ctx, requestedWidth); }

JSValueRef JS_Canvas::_get_requestedHeight(JSContextRef ctx) { return JSValueMakeNumber(ctx, requestedHeight); }

void JS_Canvas::drawFlatRect(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], int mode,
                             tag_gl_color style) {
    const auto [x, y, w, h] = floatArguments<4>(ctx, argc, argv);
    // Flat rectangles are untextured, so this ends a textured batch.
    setCurrentTexture(nullptr);
    rectDrawMode = mode;
    // Premultiplied by the style's alpha and the global alpha.
    const unsigned alpha = unsigned(globalAlpha) * style.a / 255;
    const tag_gl_color color{std::uint8_t(style.r * alpha / 255), std::uint8_t(style.g * alpha / 255),
                             std::uint8_t(style.b * alpha / 255), std::uint8_t(alpha)};
    // The source rectangle is not read, because no texture is bound.
    drawQuadWithColor(color.hex(), 0, 0, w, h, x, y, w, h, false, 0);
}

JSValueRef JS_Canvas::_func_fillRect(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (fillStyleIsPattern) {
        const auto [x, y, w, h] = floatArguments<4>(ctx, argc, argv);
        // With a pattern style, the rectangle goes to fillWithPattern instead of being drawn as a
        // flat quad.
        fillWithPattern(x, y, w, h);
        return nullptr;
    }
    drawFlatRect(ctx, argc, argv, kFilledQuads, fillColor);
    return nullptr;
}

JSValueRef JS_Canvas::_func_strokeRect(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // The stroke style is read as a colour here, whether or not the fill is a pattern.
    drawFlatRect(ctx, argc, argv, kOutlineQuads, strokeColor);
    return nullptr;
}

JSValueRef JS_Canvas::_func_clearRect(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const auto [x, y, w, h] = floatArguments<4>(ctx, argc, argv);
    setCurrentTexture(nullptr);
    // What is pending was drawn under the canvas's composite operation and keeps it.
    flushBuffers(true);
    // Copy blending writes clearStyle's colour, alpha included, over the rectangle instead of
    // blending it.
    gl::api().blendFunc(gl::kOne, gl::kZero);
    rectDrawMode = kFilledQuads;
    const tag_gl_color color{colorByte(clearColor[0] * 255.0f), colorByte(clearColor[1] * 255.0f),
                             colorByte(clearColor[2] * 255.0f), colorByte(clearColor[3] * 255.0f)};
    drawQuadWithColor(color.hex(), 0, 0, w, h, x, y, w, h, false, 0);
    // Flushed at once, so no other quad is drawn with the copy blend before the canvas's operation
    // is set back.
    flushBuffers(true);
    setBlendForGCO(globalCompositeOperation);
    return nullptr;
}

JSValueRef JS_Canvas::_func_beginPath(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    return callPath(&CanvasPath::beginPath, ctx, argc, argv);
}

JSValueRef JS_Canvas::_func_closePath(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    return callPath(&CanvasPath::closePath, ctx, argc, argv);
}

JSValueRef JS_Canvas::_func_moveTo(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    return callPath(&CanvasPath::moveTo, ctx, argc, argv);
}

JSValueRef JS_Canvas::_func_lineTo(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    return callPath(&CanvasPath::lineTo, ctx, argc, argv);
}

JSValueRef JS_Canvas::_func_quadraticCurveTo(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    return callPath(&CanvasPath::quadraticCurveTo, ctx, argc, argv);
}

JSValueRef JS_Canvas::_func_bezierCurveTo(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    return callPath(&CanvasPath::bezierCurveTo, ctx, argc, argv);
}

JSValueRef JS_Canvas::_func_arcTo(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    return callPath(&CanvasPath::arcTo, ctx, argc, argv);
}

JSValueRef JS_Canvas::_func_arc(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    return callPath(&CanvasPath::arc, ctx, argc, argv);
}

JSValueRef JS_Canvas::_func_rect(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    return callPath(&CanvasPath::rect, ctx, argc, argv);
}

JSValueRef JS_Canvas::_func_fill(JSContextRef, std::size_t, const JSValueRef[]) {
    initializeCanvasPath();
    if (fillStyleIsPattern) {
        const CanvasSize stored = storedCanvasSize(width, height);
        // A pattern fill covers the whole stored canvas; the path is not drawn.
        fillWithPattern(0, 0, float(stored.width), float(stored.height));
        return nullptr;
    }
    // The fill rasterises into the bitmap now; pathIsModified defers the upload until a forced
    // flush, the next quad, or a flush with pending quads.
    canvasPath->fill();
    pathIsModified = true;
    return nullptr;
}

JSValueRef JS_Canvas::_func_stroke(JSContextRef, std::size_t, const JSValueRef[]) {
    initializeCanvasPath();
    canvasPath->stroke();
    pathIsModified = true;
    return nullptr;
}

JSValueRef JS_Canvas::_func_isPointInPath(JSContextRef, std::size_t, const JSValueRef[]) {
    initializeCanvasPath();
    return nullptr;
}

JSValueRef JS_Canvas::_func_testFunction(JSContextRef, std::size_t, const JSValueRef[]) {
    initializeCanvasPath();
    // Clears the path bitmap only; the canvas's texture is left as it is.
    canvasPath->clear();
    return nullptr;
}

JSValueRef JS_Canvas::_get_fillStyle(JSContextRef ctx) { return JSValueMakeNumber(ctx, 0); }

void JS_Canvas::_set_fillStyle(JSContextRef ctx, JSValueRef value) {
    if (JSValueIsObject(ctx, value)) {
        // An object that carries no pattern has nothing to fill with: the style stays.
        if (JS_CanvasPattern* pattern = nativeObject<JS_CanvasPattern>(ctx, value)) {
            fillPattern = pattern->shared_from_this();
            fillStyleIsPattern = true;
        }
        return;
    }
    // A colour ends pattern filling and goes to both the quad colour and the path's fill colour.
    fillStyleIsPattern = false;
    setColorStyle(fillColor, ctx, value, &CanvasPath::setFillColor);
}

JSValueRef JS_Canvas::_get_strokeStyle(JSContextRef ctx) { return JSValueMakeNumber(ctx, 0); }

void JS_Canvas::_set_strokeStyle(JSContextRef ctx, JSValueRef value) {
    setColorStyle(strokeColor, ctx, value, &CanvasPath::setStrokeColor);
}

void JS_Canvas::setColorStyle(tag_gl_color& style, JSContextRef ctx, JSValueRef value,
                              void (CanvasPath::*tell)(float, float, float, float)) {
    style = JSValueToColor(ctx, value);
    // The path is made here so that its colour matches the style even before the first path call.
    initializeCanvasPath();
    ((*canvasPath).*tell)(style.r / 255.0f, style.g / 255.0f, style.b / 255.0f, style.a / 255.0f);
}

JSValueRef JS_Canvas::_get_clearStyle(JSContextRef ctx) { return JSValueMakeNumber(ctx, 0); }

void JS_Canvas::_set_clearStyle(JSContextRef ctx, JSValueRef value) {
    const tag_gl_color color = JSValueToColor(ctx, value);
    // Kept as floats from 0 to 1 for glClearColor; clearRect turns them back into bytes.
    clearColor = {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f};
}

JSValueRef JS_Canvas::_get_lineWidth(JSContextRef ctx) { return JSValueMakeNumber(ctx, lineWidth); }

void JS_Canvas::_set_lineWidth(JSContextRef ctx, JSValueRef value) {
    lineWidth = scriptFloat(ctx, value);
    // Outlines take lineWidth as GL's line width at flush; the path receives it now when it
    // exists.
    if (canvasPath) canvasPath->setLineWidth(lineWidth);
}

JSValueRef JS_Canvas::_get_globalAlpha(JSContextRef ctx) { return JSValueMakeNumber(ctx, globalAlpha / 255.0); }

void JS_Canvas::_set_globalAlpha(JSContextRef ctx, JSValueRef value) {
    // drawPath reads globalAlpha when it draws, so a pending path is drawn with the old alpha
    // before the change; queued quads already carry theirs in their colours.
    drawPendingPath();
    flushBuffers(false);
    // Stored as a byte from 0 to 255; the getter divides by 255, so 1.0 reads back as 1.
    globalAlpha = colorByte(float(JSValueToNumberFast(ctx, value) * 255));
}

JSValueRef JS_Canvas::_get_globalCompositeOperation(JSContextRef ctx) {
    return makeScriptText(ctx, globalCompositeOperation);
}

void JS_Canvas::_set_globalCompositeOperation(JSContextRef ctx, JSValueRef value) {
    // A value that is not a string is ignored.
    if (!JSValueIsString(ctx, value)) return;
    const std::string name = JSValueToNSString(ctx, value).value_or(std::string());
    // Setting the same name again flushes nothing.
    if (name == globalCompositeOperation) return;
    // The pending path and quads are drawn under the old operation, because both
    // transparentKeepsTarget and the GL blend follow the stored name.
    drawPendingPath();
    flushBuffers(false);
    // The blend is shared GL state: only the current canvas sets it now; another canvas's
    // operation is applied when that canvas becomes current.
    const bool known = currentInstance == this ? setBlendForGCO(name) : compositeFactors(name).has_value();
    // An unknown name leaves the old operation in place.
    if (known) globalCompositeOperation = name;
}

JSValueRef JS_Canvas::_get_samplingMode(JSContextRef ctx) {
    // The sampling mode belongs to Texture, not to this canvas, so it is read and set for all
    // canvases at once.
    return makeScriptText(ctx, Texture::samplingMode() == gl::kLinear ? "smooth" : "sharp");
}

void JS_Canvas::_set_samplingMode(JSContextRef ctx, JSValueRef value) {
    const std::string mode = JSValueToNSString(ctx, value).value_or(std::string());
    // Strings other than smooth and sharp, in any case, leave the mode unchanged.
    if (platform::equalsIgnoringCase(mode, "smooth")) {
        Texture::setSamplingMode(gl::kLinear);
    } else if (platform::equalsIgnoringCase(mode, "sharp")) {
        Texture::setSamplingMode(gl::kNearest);
    }
}
