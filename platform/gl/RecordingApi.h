#pragma once

#include "platform/gl/Api.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::gl {

// One call that changed GL state: its name as in Api and its numeric arguments (pointers left
// out; an upload's pixels count as 1 when given, 0 when not).
struct RecordedCall {
    std::string name;
    std::vector<double> arguments;

    bool operator==(const RecordedCall&) const = default;
};

// Forwards every call to another Api (the real one unless told otherwise) and keeps the calls
// that change state, in order, so that tests see draw modes and vertex counts, blending, binds,
// line widths, uploads and deletes, and the read-backs with their rectangles. Other queries are
// forwarded only.
class RecordingApi final : public Api {
public:
    explicit RecordingApi(Api& inner = realApi());

    const std::vector<RecordedCall>& calls() const { return calls_; }
    std::vector<RecordedCall> callsNamed(std::string_view name) const;
    void clearCalls() { calls_.clear(); }

    void matrixMode(Enum mode) override;
    void loadIdentity() override;
    void orthof(float left, float right, float bottom, float top, float zNear, float zFar) override;
    void translatef(float x, float y, float z) override;
    void scalef(float x, float y, float z) override;
    void rotatef(float degrees, float x, float y, float z) override;
    void pushMatrix() override;
    void popMatrix() override;
    std::array<float, 16> getMatrix(Enum name) override;

    void enable(Enum capability) override;
    void disable(Enum capability) override;
    bool isEnabled(Enum capability) override;
    Int getInteger(Enum name) override;
    Enum getError() override;
    void blendFunc(Enum source, Enum destination) override;
    void lineWidth(float width) override;
    void viewport(Int x, Int y, Int width, Int height) override;
    void clearColor(float red, float green, float blue, float alpha) override;
    void clear(Uint mask) override;

    Uint genTexture() override;
    void bindTexture(Enum target, Uint texture) override;
    void deleteTexture(Uint texture) override;
    bool isTexture(Uint texture) override;
    void texParameteri(Enum target, Enum name, Int value) override;
    Int getTexParameteri(Enum target, Enum name) override;
    void texImage2D(Enum target, Int width, Int height, const void* pixels) override;
    void texSubImage2D(Enum target, Int x, Int y, Int width, Int height, const void* pixels) override;

    void enableClientState(Enum array) override;
    void disableClientState(Enum array) override;
    void vertexPointer(Int size, Enum type, Int stride, const void* pointer) override;
    void texCoordPointer(Int size, Enum type, Int stride, const void* pointer) override;
    void colorPointer(Int size, Enum type, Int stride, const void* pointer) override;
    void drawArrays(Enum mode, Int first, Int count) override;
    void readPixels(Int x, Int y, Int width, Int height, void* pixels) override;

    Uint genFramebuffer() override;
    void bindFramebuffer(Uint framebuffer) override;
    void deleteFramebuffer(Uint framebuffer) override;
    Uint genRenderbuffer() override;
    void bindRenderbuffer(Uint renderbuffer) override;
    void deleteRenderbuffer(Uint renderbuffer) override;
    void renderbufferStorage(Enum format, Int width, Int height) override;
    Int getRenderbufferParameteri(Enum name) override;
    void framebufferRenderbuffer(Enum attachment, Uint renderbuffer) override;
    void framebufferTexture2D(Enum attachment, Uint texture) override;
    Enum checkFramebufferStatus() override;

    Int maxTextureSize() override;

private:
    void note(std::string name, std::vector<double> arguments = {});

    Api& inner_;
    std::vector<RecordedCall> calls_;
};

}  // namespace platform::gl
