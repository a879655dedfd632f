/*
 * Implements the Api interface on OpenGL ES 1 calls and lets tests swap the implementation behind
 * api(). Each GL call first makes the shared Context current. The framebuffer object calls go
 * through function pointers the context holds, and do nothing or return 0 when an entry point is
 * absent. api() returns the installed override or else the single GlesApi. ApiOverride installs a
 * replacement for its own lifetime and restores the previous one, so overrides nest in stack
 * order.
 */
#include "platform/gl/Api.h"

#include "platform/gl/Context.h"
#include "platform/gl/FramebufferCalls.h"

namespace platform::gl {

// Enum and mask arguments pass straight through to GL unconverted, so the Api's own constants must
// equal the GL ones; a mismatch fails the build.
static_assert(kNoError == GL_NO_ERROR && kTexture2D == GL_TEXTURE_2D && kTextureBinding2D == GL_TEXTURE_BINDING_2D);
static_assert(kTextureMinFilter == GL_TEXTURE_MIN_FILTER && kTextureMagFilter == GL_TEXTURE_MAG_FILTER);
static_assert(kTextureWrapS == GL_TEXTURE_WRAP_S && kTextureWrapT == GL_TEXTURE_WRAP_T);
static_assert(kNearest == GL_NEAREST && kLinear == GL_LINEAR && kClampToEdge == GL_CLAMP_TO_EDGE);
static_assert(kRgba == GL_RGBA && kUnsignedByte == GL_UNSIGNED_BYTE && kFloat == GL_FLOAT);
static_assert(kTriangles == GL_TRIANGLES && kLineStrip == GL_LINE_STRIP);
static_assert(kModelView == GL_MODELVIEW && kProjection == GL_PROJECTION && kModelViewMatrix == GL_MODELVIEW_MATRIX &&
              kProjectionMatrix == GL_PROJECTION_MATRIX);
static_assert(kVertexArray == GL_VERTEX_ARRAY && kColorArray == GL_COLOR_ARRAY &&
              kTextureCoordArray == GL_TEXTURE_COORD_ARRAY);
static_assert(kBlend == GL_BLEND && kColorBufferBit == GL_COLOR_BUFFER_BIT);
static_assert(kZero == GL_ZERO && kOne == GL_ONE && kSrcColor == GL_SRC_COLOR &&
              kOneMinusSrcColor == GL_ONE_MINUS_SRC_COLOR && kSrcAlpha == GL_SRC_ALPHA &&
              kOneMinusSrcAlpha == GL_ONE_MINUS_SRC_ALPHA && kDstAlpha == GL_DST_ALPHA &&
              kOneMinusDstAlpha == GL_ONE_MINUS_DST_ALPHA && kDstColor == GL_DST_COLOR &&
              kOneMinusDstColor == GL_ONE_MINUS_DST_COLOR);
// Framebuffer constants match the OES extension names, the ones the context's framebuffer entry
// points take.
static_assert(kFramebuffer == GL_FRAMEBUFFER_OES && kRenderbuffer == GL_RENDERBUFFER_OES &&
              kRgba8 == GL_RGBA8_OES && kColorAttachment0 == GL_COLOR_ATTACHMENT0_OES &&
              kFramebufferComplete == GL_FRAMEBUFFER_COMPLETE_OES && kRenderbufferWidth == GL_RENDERBUFFER_WIDTH_OES &&
              kRenderbufferHeight == GL_RENDERBUFFER_HEIGHT_OES && kCullFace == GL_CULL_FACE);

namespace {

// Each call first makes the shared context current (Context::makeCurrent says why).
class GlesApi final : public Api {
public:
    void matrixMode(Enum mode) override { current(); glMatrixMode(mode); }
    void loadIdentity() override { current(); glLoadIdentity(); }
    void orthof(float left, float right, float bottom, float top, float zNear, float zFar) override {
        current();
        glOrthof(left, right, bottom, top, zNear, zFar);
    }
    void translatef(float x, float y, float z) override { current(); glTranslatef(x, y, z); }
    void scalef(float x, float y, float z) override { current(); glScalef(x, y, z); }
    void rotatef(float degrees, float x, float y, float z) override { current(); glRotatef(degrees, x, y, z); }
    void pushMatrix() override { current(); glPushMatrix(); }
    void popMatrix() override { current(); glPopMatrix(); }
    // glGetFloatv writes up to 16 floats; a query that gives fewer leaves the rest at zero.
    std::array<float, 16> getMatrix(Enum name) override {
        current();
        std::array<float, 16> matrix{};
        glGetFloatv(name, matrix.data());
        return matrix;
    }

    void enable(Enum capability) override { current(); glEnable(capability); }
    void disable(Enum capability) override { current(); glDisable(capability); }
    // Only GL_TRUE counts as true.
    bool isEnabled(Enum capability) override { current(); return glIsEnabled(capability) == GL_TRUE; }
    Int getInteger(Enum name) override {
        current();
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
    // GL error flags belong to a context, so making the shared context current first reads the
    // errors of calls made on it.
    Enum getError() override { current(); return glGetError(); }
    void blendFunc(Enum source, Enum destination) override { current(); glBlendFunc(source, destination); }
    void lineWidth(float width) override { current(); glLineWidth(width); }
    void viewport(Int x, Int y, Int width, Int height) override { current(); glViewport(x, y, width, height); }
    void clearColor(float red, float green, float blue, float alpha) override {
        current();
        glClearColor(red, green, blue, alpha);
    }
    void clear(Uint mask) override { current(); glClear(mask); }

    Uint genTexture() override {
        current();
        GLuint texture = 0;
        glGenTextures(1, &texture);
        return texture;
    }
    void bindTexture(Enum target, Uint texture) override { current(); glBindTexture(target, texture); }
    // GL silently ignores 0 and names that are not textures.
    void deleteTexture(Uint texture) override { current(); glDeleteTextures(1, &texture); }
    bool isTexture(Uint texture) override { current(); return glIsTexture(texture) == GL_TRUE; }
    void texParameteri(Enum target, Enum name, Int value) override { current(); glTexParameteri(target, name, value); }
    Int getTexParameteri(Enum target, Enum name) override {
        current();
        GLint value = 0;
        glGetTexParameteriv(target, name, &value);
        return value;
    }
    // Always level 0, no border, RGBA with one byte per channel. Each pixel is 4 bytes, so unpack
    // alignment 4 means rows are tightly packed at any width.
    void texImage2D(Enum target, Int width, Int height, const void* pixels) override {
        current();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(target, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    void texSubImage2D(Enum target, Int x, Int y, Int width, Int height, const void* pixels) override {
        current();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Same layout as texImage2D: the region must be tightly packed RGBA bytes.
        glTexSubImage2D(target, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }

    void enableClientState(Enum array) override { current(); glEnableClientState(array); }
    void disableClientState(Enum array) override { current(); glDisableClientState(array); }
    // GL reads client arrays only at drawArrays, so the memory behind pointer must stay alive
    // until the draw.
    void vertexPointer(Int size, Enum type, Int stride, const void* pointer) override {
        current();
        glVertexPointer(size, type, stride, pointer);
    }
    void texCoordPointer(Int size, Enum type, Int stride, const void* pointer) override {
        current();
        glTexCoordPointer(size, type, stride, pointer);
    }
    void colorPointer(Int size, Enum type, Int stride, const void* pointer) override {
        current();
        glColorPointer(size, type, stride, pointer);
    }
    void drawArrays(Enum mode, Int first, Int count) override { current(); glDrawArrays(mode, first, count); }
    void readPixels(Int x, Int y, Int width, Int height, void* pixels) override {
        current();
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Fills width*height*4 bytes, tightly packed: a 2x3 area needs 24. GL counts y from the
        // bottom, so the bottom row comes first.
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }

    Uint genFramebuffer() override {
        GLuint framebuffer = 0;
        // Without the entry point 0 comes back, the name GL reserves for the default framebuffer.
        if (auto& calls = framebufferCalls(); calls.genFramebuffers) calls.genFramebuffers(1, &framebuffer);
        return framebuffer;
    }
    void bindFramebuffer(Uint framebuffer) override {
        // The target is fixed to GL_FRAMEBUFFER_OES; without the entry point the bind does
        // nothing.
        if (auto& calls = framebufferCalls(); calls.bindFramebuffer) calls.bindFramebuffer(GL_FRAMEBUFFER_OES, framebuffer);
    }
    void deleteFramebuffer(Uint framebuffer) override {
        if (auto& calls = framebufferCalls(); calls.deleteFramebuffers) calls.deleteFramebuffers(1, &framebuffer);
    }
    Uint genRenderbuffer() override {
        GLuint renderbuffer = 0;
        if (auto& calls = framebufferCalls(); calls.genRenderbuffers) calls.genRenderbuffers(1, &renderbuffer);
        return renderbuffer;
    }
    void bindRenderbuffer(Uint renderbuffer) override {
        if (auto& calls = framebufferCalls(); calls.bindRenderbuffer)
            calls.bindRenderbuffer(GL_RENDERBUFFER_OES, renderbuffer);
    }
    void deleteRenderbuffer(Uint renderbuffer) override {
        if (auto& calls = framebufferCalls(); calls.deleteRenderbuffers) calls.deleteRenderbuffers(1, &renderbuffer);
    }
    void renderbufferStorage(Enum format, Int width, Int height) override {
        if (auto& calls = framebufferCalls(); calls.renderbufferStorage)
            calls.renderbufferStorage(GL_RENDERBUFFER_OES, format, width, height);
    }
    Int getRenderbufferParameteri(Enum name) override {
        GLint value = 0;
        // value starts at 0, so a missing entry point reads as a zero width or height.
        if (auto& calls = framebufferCalls(); calls.getRenderbufferParameteriv)
            calls.getRenderbufferParameteriv(GL_RENDERBUFFER_OES, name, &value);
        return value;
    }
    void framebufferRenderbuffer(Enum attachment, Uint renderbuffer) override {
        if (auto& calls = framebufferCalls(); calls.framebufferRenderbuffer)
            calls.framebufferRenderbuffer(GL_FRAMEBUFFER_OES, attachment, GL_RENDERBUFFER_OES, renderbuffer);
    }
    void framebufferTexture2D(Enum attachment, Uint texture) override {
        if (auto& calls = framebufferCalls(); calls.framebufferTexture2D)
            calls.framebufferTexture2D(GL_FRAMEBUFFER_OES, attachment, GL_TEXTURE_2D, texture, 0);
    }
    Enum checkFramebufferStatus() override {
        auto& calls = framebufferCalls();
        // 0 is not kFramebufferComplete, so without the extension callers see an incomplete
        // framebuffer.
        return calls.checkFramebufferStatus ? calls.checkFramebufferStatus(GL_FRAMEBUFFER_OES) : 0;
    }

    // Asked of the context, not of GL, so no current() is needed here.
    Int maxTextureSize() override { return Context::shared().maxTextureSize(); }

private:
    static void current() { Context::shared().makeCurrent(); }
    // Makes the context current before handing out its pointers, since callers invoke them
    // immediately on that context.
    static const Context::FramebufferCalls& framebufferCalls() {
        current();
        return Context::shared().framebufferCalls();
    }
};

// Null means no override, and api() falls back to the real GlesApi.
Api* installed = nullptr;

}  // namespace

Api& realApi() {
    // A function-local static, built on first use and shared by every caller.
    static GlesApi real;
    return real;
}

Api& api() {
    return installed ? *installed : realApi();
}

// The previous override is kept so the destructor can put it back, which means overrides must end
// in the reverse order they began.
ApiOverride::ApiOverride(Api& replacement) : previous_(installed) {
    installed = &replacement;
}

ApiOverride::~ApiOverride() {
    installed = previous_;
}

}  // namespace platform::gl
