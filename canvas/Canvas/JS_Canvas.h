#pragma once

#include "canvas/Canvas/CanvasColor.h"
#include "canvas/Canvas/CanvasFont.h"
#include "canvas/Canvas/CanvasStorage.h"
#include "canvas/Canvas/LruCache.h"
#include "canvas/Canvas/TextTextureCache.h"
#include "canvas/Graphics/Drawable.h"
#include "canvas/Graphics/Texture.h"
#include "canvas/JS_BaseClass.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class CanvasPath;
class JS_CanvasPattern;
class JS_Texture;

// The 2D canvas of the canvas scripts ("Canvas"), which is its own drawing context. Every
// drawing becomes a quad in a batch of at most 128, sent to GL in one call when flushed. All
// canvases share the one GL context, one off-screen framebuffer (through which an off-screen
// canvas draws into its texture) and the projection; one canvas at a time is current. Main
// thread only.
class JS_Canvas : public JS_BaseClass, public Drawable {
public:
    static const JSNativeClass nativeClass;
    static constexpr int kMaxQuads = 128;
    static constexpr int kFilledQuads = 0;   // two triangles per quad
    static constexpr int kOutlineQuads = 1;  // a line strip of five vertices per quad
    // Script textures not drawn for this long give up their GL texture.
    static constexpr double kTextureIdleSeconds = 12;

    JS_Canvas() = default;
    ~JS_Canvas() override;

    // Constructor arguments are ignored.
    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;

    // The canvas whose batch and drawing target are current (not owned); null at start and once
    // that canvas is gone.
    static JS_Canvas* CanvasCurrentInstance();

    // The projection; rebuilt only when its arguments differ from the last one's.
    void setglDimentionsWithWidth(int width, int height, float scale);
    void switchToThisCanvas();
    virtual void prepareThisCanvas();

    // The drawing target: the shared off-screen framebuffer with this canvas's texture.
    void createFramebuffer();
    void deleteFrameBuffer();
    virtual void setFrameBuffer();
    // Made on first use; its size stays what the canvas's was then.
    std::shared_ptr<Texture> texture() override;

    void flushBuffers(bool force);
    // A texture for the quads that follow, or none for flat-coloured ones.
    void setCurrentTexture(std::shared_ptr<Texture> texture);
    // Appends a quad: colour (tag_gl_color's hex), source rectangle in texture pixels,
    // destination in canvas units; any flipY but 0 flips vertically.
    void drawQuadWithColor(std::uint32_t color, float sx, float sy, float sw, float sh, float dx, float dy, float dw,
                           float dh, bool flipX, float flipY);

    // Script textures drawn by this canvas, given up after kTextureIdleSeconds without drawing.
    void markTextureUsed(const std::shared_ptr<JS_Texture>& texture);
    void freeUnusedTextures();
    void freeAllTextures();

    // Fits the canvas to its view; nothing here (the screen canvas fits).
    virtual void doScale(float scale);

    // Makes the path rasteriser of the canvas's size unless it exists.
    void initializeCanvasPath();
    // Puts the path bitmap into the batch as one quad over the canvas, then clears it.
    void drawPath();
    // The GL blend of a composite operation (case-insensitive); false, changing nothing, for
    // a name it does not know.
    bool setBlendForGCO(const std::string& name);

    JSValueRef _func_getContext(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_save(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_restore(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_rotate(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_translate(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_scale(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_clear(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_drawFont(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_fillRect(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_strokeRect(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_clearRect(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_beginPath(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_closePath(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_moveTo(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_lineTo(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_quadraticCurveTo(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_bezierCurveTo(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_arcTo(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_arc(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_rect(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_fill(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_stroke(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_isPointInPath(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_testFunction(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    // Images, image data and patterns (CanvasImages.cpp).
    JSValueRef _func_drawImage(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_drawImageTile(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_drawImageTile2(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_drawRotatedImage(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_drawRotatedImage2(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_getImageData(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_createPattern(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _get_width(JSContextRef ctx);
    void _set_width(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_height(JSContextRef ctx);
    void _set_height(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_requestedWidth(JSContextRef ctx);
    JSValueRef _get_requestedHeight(JSContextRef ctx);
    // The colour styles read as 0.
    JSValueRef _get_fillStyle(JSContextRef ctx);
    void _set_fillStyle(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_strokeStyle(JSContextRef ctx);
    void _set_strokeStyle(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_clearStyle(JSContextRef ctx);
    void _set_clearStyle(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_lineWidth(JSContextRef ctx);
    void _set_lineWidth(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_globalAlpha(JSContextRef ctx);
    void _set_globalAlpha(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_globalCompositeOperation(JSContextRef ctx);
    void _set_globalCompositeOperation(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_samplingMode(JSContextRef ctx);
    void _set_samplingMode(JSContextRef ctx, JSValueRef value);

    // Glyphs one drawFont lays out at most: more than the largest canvas shows at a pixel each.
    static constexpr long kMaxFontGlyphs = 1 << 16;

    // Text (JS_CanvasText.cpp): each text is rendered once into a texture and drawn as a quad.
    static constexpr std::size_t kTextCacheSize = 128;
    // Bytes of text storage a canvas keeps: two texts over the whole of the largest canvas.
    static constexpr std::size_t kTextCacheBytes = std::size_t(32) * 1024 * 1024;
    // Parsed fonts kept. A font text is read up to kMaxFontText characters, which no font's
    // name comes near: past it, the text would only make its parse and the system's lookups
    // slow, and the cache large, so a longer one is parsed by its beginning and not kept.
    static constexpr std::size_t kFontCacheSize = 256;
    static constexpr std::size_t kMaxFontText = 1024;
    // Font sizes in pixels; larger ones are drawn at this size.
    static constexpr int kMaxFontSize = 1024;
    struct ParsedFont {
        platform::ui::TextFont font;
        double ascender = 0;
    };
    // Makes the font of the text uiFont, from fontCache when it holds it.
    void parseFont(const std::string& text);
    // uiFont, parsed from rawFont at its first use.
    const ParsedFont& currentFont();
    // The texture of the text in the colour of the style ("fill" or "stroke"), from textCache
    // or rendered into it.
    std::shared_ptr<Texture> getTextureFromCache(const std::string& text, const std::string& style);
    JSValueRef _get_font(JSContextRef ctx);
    void _set_font(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_textAlign(JSContextRef ctx);
    void _set_textAlign(JSContextRef ctx, JSValueRef value);
    JSValueRef _func_fillText(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_strokeText(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_measureText(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    void clear();
    // Tiles the rectangle with fillPattern by its repeat style; nothing without a pattern texture.
    void fillWithPattern(float x, float y, float w, float h);

    int width = 128;
    int height = 128;
    int requestedWidth = -1;  // -1: never set by a script
    int requestedHeight = -1;
    double scale = 1.0;
    double requestedScale = 1.0;
    bool inverted = false;  // the screen canvas: no vertical flip in the projection
    std::shared_ptr<Texture> currentTexture;  // held, so pending quads keep their texture
    int quadIndex = 0;
    int drawCalls = 0;  // flushes that drew since the canvas was made current
    int rectDrawMode = kFilledQuads;
    int lastRectDrawMode = kFilledQuads;
    std::shared_ptr<CanvasPath> canvasPath;  // made by the first path operation or colour style
    bool pathIsModified = false;  // the path bitmap holds drawing not yet in the batch
    // By key; held, so that eviction reaches an image whose script object is gone.
    std::map<std::string, std::shared_ptr<JS_Texture>> drawnTextures;
    double lastFrameTime = 0;  // the run loop's clock at the last prepare or present

    tag_gl_color fillColor;
    tag_gl_color strokeColor;
    bool fillStyleIsPattern = false;
    std::shared_ptr<JS_CanvasPattern> fillPattern;
    std::array<float, 4> clearColor{0, 0, 0, 0};
    std::uint8_t globalAlpha = 255;
    std::string globalCompositeOperation = "source-over";
    std::string rawFont = "10px sans-serif";
    std::string _textAlign = "start";
    std::set<std::string> textAlignValues{"start", "end", "center", "left", "right"};
    std::optional<ParsedFont> uiFont;
    LruCache<std::string, ParsedFont> fontCache{kFontCacheSize};
    std::unique_ptr<TextTextureCache> textCache;  // made at first use; counted in the canvas storage
    FontCatalog fontCatalog = FontCatalog::system();
    float lineWidth = 1.0f;

    std::array<float, kMaxQuads * 12> quadVertices{};
    std::array<float, kMaxQuads * 12> textureVertices{};
    std::array<std::uint8_t, kMaxQuads * 24> vertexColors{};

protected:
    // The transforms flush, then change the shared model-view matrix.
    template <class Change>
    void transform(Change change);

private:
    // The projection of the part of the canvas that has storage (storedCanvasSize).
    void setUpProjection();
    // Whether blending transparent pixels leaves the target as it is, under the canvas's
    // composite operation.
    bool transparentKeepsTarget() const;
    // The model-view matrix of the projection, before any transform.
    void loadBaseModelView();
    // Drawn path pixels count as pending batch content: they go into the batch before anything
    // that would otherwise land under them or change how they blend.
    void drawPendingPath();
    // Makes the path rasteriser if needed and runs the operation with the script arguments in
    // its order, numbers as floats or ints.
    template <class... Numbers>
    JSValueRef callPath(void (CanvasPath::*operation)(Numbers...), JSContextRef ctx, std::size_t argc,
                        const JSValueRef argv[]);
    // A flat quad (filled or outline) of the rectangle arguments x, y, width, height.
    void drawFlatRect(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], int mode, tag_gl_color style);
    void setColorStyle(tag_gl_color& style, JSContextRef ctx, JSValueRef value,
                       void (CanvasPath::*tell)(float, float, float, float));
    // The text argument in the style's texture at x, y (its baseline), placed by textAlign.
    void drawText(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], const std::string& style);

    std::shared_ptr<Texture> texture_;
    CanvasStorage storage_;  // what the texture, the path rasteriser and the text cache hold
};
