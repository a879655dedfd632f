#pragma once

#include <array>
#include <cstdint>

namespace platform::gl {

using Enum = std::uint32_t;
using Uint = std::uint32_t;
using Int = std::int32_t;

// The OpenGL ES 1.1 values the canvas speaks, so that no GL header is needed above the
// platform layer (Api.cpp checks each against the real headers).
inline constexpr Enum kNoError = 0;
inline constexpr Enum kTexture2D = 0x0DE1;
inline constexpr Enum kTextureBinding2D = 0x8069;
inline constexpr Enum kTextureMinFilter = 0x2801;
inline constexpr Enum kTextureMagFilter = 0x2800;
inline constexpr Enum kTextureWrapS = 0x2802;
inline constexpr Enum kTextureWrapT = 0x2803;
inline constexpr Enum kNearest = 0x2600;
inline constexpr Enum kLinear = 0x2601;
inline constexpr Enum kClampToEdge = 0x812F;
inline constexpr Enum kRgba = 0x1908;
inline constexpr Enum kUnsignedByte = 0x1401;
inline constexpr Enum kFloat = 0x1406;
inline constexpr Enum kTriangles = 0x0004;
inline constexpr Enum kLineStrip = 0x0003;
inline constexpr Enum kModelView = 0x1700;
inline constexpr Enum kProjection = 0x1701;
inline constexpr Enum kModelViewMatrix = 0x0BA6;
inline constexpr Enum kProjectionMatrix = 0x0BA7;
inline constexpr Enum kVertexArray = 0x8074;
inline constexpr Enum kColorArray = 0x8076;
inline constexpr Enum kTextureCoordArray = 0x8078;
inline constexpr Enum kBlend = 0x0BE2;
inline constexpr Enum kColorBufferBit = 0x4000;
inline constexpr Enum kZero = 0;
inline constexpr Enum kOne = 1;
inline constexpr Enum kSrcColor = 0x0300;
inline constexpr Enum kOneMinusSrcColor = 0x0301;
inline constexpr Enum kSrcAlpha = 0x0302;
inline constexpr Enum kOneMinusSrcAlpha = 0x0303;
inline constexpr Enum kDstAlpha = 0x0304;
inline constexpr Enum kOneMinusDstAlpha = 0x0305;
inline constexpr Enum kDstColor = 0x0306;
inline constexpr Enum kOneMinusDstColor = 0x0307;
inline constexpr Enum kFramebuffer = 0x8D40;
inline constexpr Enum kRenderbuffer = 0x8D41;
inline constexpr Enum kRgba8 = 0x8058;
inline constexpr Enum kColorAttachment0 = 0x8CE0;
inline constexpr Enum kFramebufferComplete = 0x8CD5;
inline constexpr Enum kRenderbufferWidth = 0x8D42;
inline constexpr Enum kRenderbufferHeight = 0x8D43;
inline constexpr Enum kCullFace = 0x0B44;

// The OpenGL ES 1.1 calls the canvas makes: the one way canvas code reaches GL. The real one
// draws on the process-wide context (Context), made current at every call; tests put a
// recording decorator in its place (RecordingApi, ApiOverride).
class Api {
public:
    virtual ~Api() = default;

    // Matrices.
    virtual void matrixMode(Enum mode) = 0;
    virtual void loadIdentity() = 0;
    virtual void orthof(float left, float right, float bottom, float top, float zNear, float zFar) = 0;
    virtual void translatef(float x, float y, float z) = 0;
    virtual void scalef(float x, float y, float z) = 0;
    virtual void rotatef(float degrees, float x, float y, float z) = 0;
    virtual void pushMatrix() = 0;
    virtual void popMatrix() = 0;
    // The current matrix of kModelViewMatrix or kProjectionMatrix, column by column.
    virtual std::array<float, 16> getMatrix(Enum name) = 0;

    // State.
    virtual void enable(Enum capability) = 0;
    virtual void disable(Enum capability) = 0;
    virtual bool isEnabled(Enum capability) = 0;
    virtual Int getInteger(Enum name) = 0;
    virtual Enum getError() = 0;
    virtual void blendFunc(Enum source, Enum destination) = 0;
    virtual void lineWidth(float width) = 0;
    virtual void viewport(Int x, Int y, Int width, Int height) = 0;
    virtual void clearColor(float red, float green, float blue, float alpha) = 0;
    virtual void clear(Uint mask) = 0;

    // Textures.
    virtual Uint genTexture() = 0;
    virtual void bindTexture(Enum target, Uint texture) = 0;
    virtual void deleteTexture(Uint texture) = 0;
    virtual bool isTexture(Uint texture) = 0;
    virtual void texParameteri(Enum target, Enum name, Int value) = 0;
    virtual Int getTexParameteri(Enum target, Enum name) = 0;
    // pixels: width x height RGBA bytes, or nullptr for storage with undefined contents.
    virtual void texImage2D(Enum target, Int width, Int height, const void* pixels) = 0;
    // Replaces a part of the bound texture's storage with width x height RGBA bytes.
    virtual void texSubImage2D(Enum target, Int x, Int y, Int width, Int height, const void* pixels) = 0;

    // Vertex arrays and drawing.
    virtual void enableClientState(Enum array) = 0;
    virtual void disableClientState(Enum array) = 0;
    virtual void vertexPointer(Int size, Enum type, Int stride, const void* pointer) = 0;
    virtual void texCoordPointer(Int size, Enum type, Int stride, const void* pointer) = 0;
    virtual void colorPointer(Int size, Enum type, Int stride, const void* pointer) = 0;
    virtual void drawArrays(Enum mode, Int first, Int count) = 0;
    // RGBA unsigned bytes of the bound framebuffer, bottom row first.
    virtual void readPixels(Int x, Int y, Int width, Int height, void* pixels) = 0;

    // Framebuffer objects (OES extension).
    virtual Uint genFramebuffer() = 0;
    virtual void bindFramebuffer(Uint framebuffer) = 0;
    virtual void deleteFramebuffer(Uint framebuffer) = 0;
    virtual Uint genRenderbuffer() = 0;
    virtual void bindRenderbuffer(Uint renderbuffer) = 0;
    virtual void deleteRenderbuffer(Uint renderbuffer) = 0;
    virtual void renderbufferStorage(Enum format, Int width, Int height) = 0;
    // A parameter of the bound renderbuffer (its width, its height).
    virtual Int getRenderbufferParameteri(Enum name) = 0;
    virtual void framebufferRenderbuffer(Enum attachment, Uint renderbuffer) = 0;
    virtual void framebufferTexture2D(Enum attachment, Uint texture) = 0;
    virtual Enum checkFramebufferStatus() = 0;

    // The largest texture side the context takes (or the test override, Context).
    virtual Int maxTextureSize() = 0;
};

// The Api in use: the real one unless an ApiOverride is alive. Main thread only.
Api& api();
// The real Api, for decorators to forward to.
Api& realApi();

// Puts another Api in place for its lifetime (tests).
class ApiOverride {
public:
    explicit ApiOverride(Api& replacement);
    ~ApiOverride();
    ApiOverride(const ApiOverride&) = delete;
    ApiOverride& operator=(const ApiOverride&) = delete;

private:
    Api* previous_;
};

}  // namespace platform::gl
