#pragma once

#include "canvas/Graphics/Drawable.h"
#include "canvas/Graphics/Texture.h"
#include "canvas/JS_BaseClass.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

class JS_Texture;

// A canvas colour: the bytes red, green, blue, alpha in memory order, so that read as one
// little-endian integer (`hex`) red is the lowest byte and alpha the highest.
struct tag_gl_color {
    std::uint8_t r = 0xFF;
    std::uint8_t g = 0xFF;
    std::uint8_t b = 0xFF;
    std::uint8_t a = 0xFF;

    std::uint32_t hex() const;
    static tag_gl_color fromHex(std::uint32_t hex);
    bool operator==(const tag_gl_color&) const = default;
};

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

    JSValueRef _func_getContext(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_save(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_restore(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_rotate(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_translate(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_scale(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_clear(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_drawFont(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _get_width(JSContextRef ctx);
    void _set_width(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_height(JSContextRef ctx);
    void _set_height(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_requestedWidth(JSContextRef ctx);
    JSValueRef _get_requestedHeight(JSContextRef ctx);

    void clear();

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
    // By key; held, so that eviction reaches an image whose script object is gone.
    std::map<std::string, std::shared_ptr<JS_Texture>> drawnTextures;
    double lastFrameTime = 0;  // the run loop's clock at the last prepare or present

    tag_gl_color fillColor;
    tag_gl_color strokeColor;
    bool fillStyleIsPattern = false;
    std::array<float, 4> clearColor{0, 0, 0, 0};
    std::uint8_t globalAlpha = 255;
    std::string globalCompositeOperation = "source-over";
    std::string rawFont = "10px sans-serif";
    std::string _textAlign = "start";
    std::set<std::string> textAlignValues{"start", "end", "center", "left", "right"};
    float lineWidth = 1.0f;

    std::array<float, kMaxQuads * 12> quadVertices{};
    std::array<float, kMaxQuads * 12> textureVertices{};
    std::array<std::uint8_t, kMaxQuads * 24> vertexColors{};

protected:
    // The transforms flush, then change the shared model-view matrix.
    template <class Change>
    void transform(Change change);

private:
    std::shared_ptr<Texture> texture_;
};
