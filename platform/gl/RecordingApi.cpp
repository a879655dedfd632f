/*
 * Records calls for tests. Each state-changing call appends a RecordedCall through note() and then
 * forwards to inner_. Methods that return a value only forward, except the gen calls. Arguments
 * are stored as doubles, which hold every float and 32-bit integer exactly, so tests can compare
 * records with ==. Pointers are never stored.
 */
#include "platform/gl/RecordingApi.h"

#include <algorithm>

namespace platform::gl {

// inner_ is a reference, so the wrapped Api must outlive this recorder.
RecordingApi::RecordingApi(Api& inner) : inner_(inner) {}

// Returns copies of the matching calls in recorded order; a name never recorded gives an empty
// vector.
std::vector<RecordedCall> RecordingApi::callsNamed(std::string_view name) const {
    std::vector<RecordedCall> named;
    std::ranges::copy_if(calls_, std::back_inserter(named), [&](const RecordedCall& call) { return call.name == name; });
    return named;
}

// Arguments default to empty for calls without parameters.
void RecordingApi::note(std::string name, std::vector<double> arguments) {
    calls_.push_back({std::move(name), std::move(arguments)});
}

// Noted before forwarding, so the log order matches the order in which calls reach the inner Api.
void RecordingApi::matrixMode(Enum mode) {
    note("matrixMode", {double(mode)});
    inner_.matrixMode(mode);
}

void RecordingApi::loadIdentity() {
    note("loadIdentity");
    inner_.loadIdentity();
}

void RecordingApi::orthof(float left, float right, float bottom, float top, float zNear, float zFar) {
    // Float arguments widen to double without loss.
    note("orthof", {left, right, bottom, top, zNear, zFar});
    inner_.orthof(left, right, bottom, top, zNear, zFar);
}

void RecordingApi::translatef(float x, float y, float z) {
    note("translatef", {x, y, z});
    inner_.translatef(x, y, z);
}

void RecordingApi::scalef(float x, float y, float z) {
    note("scalef", {x, y, z});
    inner_.scalef(x, y, z);
}

void RecordingApi::rotatef(float degrees, float x, float y, float z) {
    note("rotatef", {degrees, x, y, z});
    inner_.rotatef(degrees, x, y, z);
}

void RecordingApi::pushMatrix() {
    note("pushMatrix");
    inner_.pushMatrix();
}

void RecordingApi::popMatrix() {
    note("popMatrix");
    inner_.popMatrix();
}

void RecordingApi::enable(Enum capability) {
    note("enable", {double(capability)});
    inner_.enable(capability);
}

void RecordingApi::disable(Enum capability) {
    note("disable", {double(capability)});
    inner_.disable(capability);
}

// Forwarded only, so reading state leaves calls_ unchanged and tests can inspect GL mid-sequence
// without disturbing the log.
bool RecordingApi::isEnabled(Enum capability) {
    return inner_.isEnabled(capability);
}

std::array<float, 16> RecordingApi::getMatrix(Enum name) {
    return inner_.getMatrix(name);
}

Int RecordingApi::getInteger(Enum name) {
    return inner_.getInteger(name);
}

Enum RecordingApi::getError() {
    return inner_.getError();
}

void RecordingApi::blendFunc(Enum source, Enum destination) {
    note("blendFunc", {double(source), double(destination)});
    inner_.blendFunc(source, destination);
}

void RecordingApi::lineWidth(float width) {
    note("lineWidth", {width});
    inner_.lineWidth(width);
}

void RecordingApi::viewport(Int x, Int y, Int width, Int height) {
    note("viewport", {double(x), double(y), double(width), double(height)});
    inner_.viewport(x, y, width, height);
}

void RecordingApi::clearColor(float red, float green, float blue, float alpha) {
    note("clearColor", {red, green, blue, alpha});
    inner_.clearColor(red, green, blue, alpha);
}

void RecordingApi::clear(Uint mask) {
    note("clear", {double(mask)});
    inner_.clear(mask);
}

Uint RecordingApi::genTexture() {
    // Noted after forwarding, unlike state changes, because the recorded argument is the name the
    // inner Api returned.
    const Uint texture = inner_.genTexture();
    note("genTexture", {double(texture)});
    return texture;
}

void RecordingApi::bindTexture(Enum target, Uint texture) {
    note("bindTexture", {double(target), double(texture)});
    inner_.bindTexture(target, texture);
}

void RecordingApi::deleteTexture(Uint texture) {
    note("deleteTexture", {double(texture)});
    inner_.deleteTexture(texture);
}

bool RecordingApi::isTexture(Uint texture) {
    return inner_.isTexture(texture);
}

void RecordingApi::texParameteri(Enum target, Enum name, Int value) {
    note("texParameteri", {double(target), double(name), double(value)});
    inner_.texParameteri(target, name, value);
}

Int RecordingApi::getTexParameteri(Enum target, Enum name) {
    return inner_.getTexParameteri(target, name);
}

void RecordingApi::texImage2D(Enum target, Int width, Int height, const void* pixels) {
    // The pixel pointer becomes 1.0 when data is given and 0.0 when asking for storage with
    // undefined contents.
    note("texImage2D", {double(target), double(width), double(height), pixels ? 1.0 : 0.0});
    inner_.texImage2D(target, width, height, pixels);
}

void RecordingApi::texSubImage2D(Enum target, Int x, Int y, Int width, Int height, const void* pixels) {
    // Only the target and rectangle are kept; there is no pixel flag here.
    note("texSubImage2D", {double(target), double(x), double(y), double(width), double(height)});
    inner_.texSubImage2D(target, x, y, width, height, pixels);
}

void RecordingApi::enableClientState(Enum array) {
    note("enableClientState", {double(array)});
    inner_.enableClientState(array);
}

void RecordingApi::disableClientState(Enum array) {
    note("disableClientState", {double(array)});
    inner_.disableClientState(array);
}

void RecordingApi::vertexPointer(Int size, Enum type, Int stride, const void* pointer) {
    // The array pointer is left out; size, type and stride are kept.
    note("vertexPointer", {double(size), double(type), double(stride)});
    inner_.vertexPointer(size, type, stride, pointer);
}

void RecordingApi::texCoordPointer(Int size, Enum type, Int stride, const void* pointer) {
    note("texCoordPointer", {double(size), double(type), double(stride)});
    inner_.texCoordPointer(size, type, stride, pointer);
}

void RecordingApi::colorPointer(Int size, Enum type, Int stride, const void* pointer) {
    note("colorPointer", {double(size), double(type), double(stride)});
    inner_.colorPointer(size, type, stride, pointer);
}

void RecordingApi::drawArrays(Enum mode, Int first, Int count) {
    note("drawArrays", {double(mode), double(first), double(count)});
    inner_.drawArrays(mode, first, count);
}

void RecordingApi::readPixels(Int x, Int y, Int width, Int height, void* pixels) {
    // The rectangle is recorded, but not the bytes written into the caller's buffer.
    note("readPixels", {double(x), double(y), double(width), double(height)});
    inner_.readPixels(x, y, width, height, pixels);
}

Uint RecordingApi::genFramebuffer() {
    // Noted after forwarding for the same reason as genTexture.
    const Uint framebuffer = inner_.genFramebuffer();
    note("genFramebuffer", {double(framebuffer)});
    return framebuffer;
}

void RecordingApi::bindFramebuffer(Uint framebuffer) {
    note("bindFramebuffer", {double(framebuffer)});
    inner_.bindFramebuffer(framebuffer);
}

void RecordingApi::deleteFramebuffer(Uint framebuffer) {
    note("deleteFramebuffer", {double(framebuffer)});
    inner_.deleteFramebuffer(framebuffer);
}

Uint RecordingApi::genRenderbuffer() {
    const Uint renderbuffer = inner_.genRenderbuffer();
    note("genRenderbuffer", {double(renderbuffer)});
    return renderbuffer;
}

void RecordingApi::bindRenderbuffer(Uint renderbuffer) {
    note("bindRenderbuffer", {double(renderbuffer)});
    inner_.bindRenderbuffer(renderbuffer);
}

void RecordingApi::deleteRenderbuffer(Uint renderbuffer) {
    note("deleteRenderbuffer", {double(renderbuffer)});
    inner_.deleteRenderbuffer(renderbuffer);
}

void RecordingApi::renderbufferStorage(Enum format, Int width, Int height) {
    note("renderbufferStorage", {double(format), double(width), double(height)});
    inner_.renderbufferStorage(format, width, height);
}

// Forwarded only, so Presenter's size read-back after creating a target does not show in calls_.
Int RecordingApi::getRenderbufferParameteri(Enum name) {
    return inner_.getRenderbufferParameteri(name);
}

void RecordingApi::framebufferRenderbuffer(Enum attachment, Uint renderbuffer) {
    note("framebufferRenderbuffer", {double(attachment), double(renderbuffer)});
    inner_.framebufferRenderbuffer(attachment, renderbuffer);
}

void RecordingApi::framebufferTexture2D(Enum attachment, Uint texture) {
    note("framebufferTexture2D", {double(attachment), double(texture)});
    inner_.framebufferTexture2D(attachment, texture);
}

Enum RecordingApi::checkFramebufferStatus() {
    return inner_.checkFramebufferStatus();
}

// Comes from the inner Api, so a Context size override reaches tests through it.
Int RecordingApi::maxTextureSize() {
    return inner_.maxTextureSize();
}

}  // namespace platform::gl
