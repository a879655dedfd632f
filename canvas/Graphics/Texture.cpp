/*
 * Builds and frees the GL textures behind canvas images, patterns, canvas targets and text labels.
 * Textures made from an image path share one GL texture through a process-wide cache keyed by the
 * path text: the first load decodes the file (or fetches an http address) and uploads it, later
 * loads reuse the GL id and raise the record's retainCount, and each destructor lowers it and
 * deletes the GL texture with the last one. Uploads restore the texturing state and binding they
 * found. A file-wide sampling mode gives the filter of textures made later, and bind resets a
 * shared texture's filter when the Texture drawing it wants another.
 */
#include "canvas/Graphics/Texture.h"

#include "platform/io/Http.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"

#include <algorithm>

namespace gl = platform::gl;
using platform::ui::Image;
using platform::ui::ImageLimits;
using platform::ui::PaddedImage;

namespace {

// Only nearest or linear are ever stored here (setSamplingMode); changing it leaves existing
// textures as they are.
gl::Enum currentSamplingMode = gl::kNearest;

// Pictures fetched for the canvas are read on the main thread, which waits for them; a peer
// that stalls or sends without end must not hold it.
constexpr double kFetchIdleSeconds = 15;
constexpr double kFetchTotalSeconds = 30;
// The whole body is held in memory before decoding, so this caps it at 32 MiB.
constexpr std::size_t kFetchMaxBytes = 32 * 1024 * 1024;

std::string fetch(const std::string& url) {
    platform::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = kFetchIdleSeconds;
    request.totalLimitSeconds = kFetchTotalSeconds;
    std::string body;
    bool tooLarge = false;
    platform::Http::StreamHandler handler;
    handler.onData = [&](std::string_view chunk) {
        // Returning false stops the stream: with 31 MiB held, a 2 MiB chunk makes 33 MiB, which is
        // over the cap, so the chunk is dropped and the download ends; a body of exactly 32 MiB is
        // still accepted.
        tooLarge = body.size() + chunk.size() > kFetchMaxBytes;
        if (!tooLarge) body.append(chunk);
        return !tooLarge;
    };
    const platform::HttpResponse response = platform::Http::stream(request, handler);
    // Tested before the status, so an oversized body is logged as too large whatever the response
    // says.
    if (tooLarge) {
        platform::logError("Texture: %s is larger than %zu bytes; not loaded", url.c_str(), kFetchMaxBytes);
        return {};
    }
    if (!response.ok()) {
        // Falls back to the status code when the transport reported no error text.
        const std::string why = response.error.empty() ? "status " + std::to_string(response.status) : response.error;
        platform::logError("Texture: cannot load %s: %s", url.c_str(), why.c_str());
        return {};
    }
    return body;
}

}  // namespace

std::shared_ptr<Texture> Texture::initWithPath(const std::string& fullPath) {
    auto texture = std::make_shared<Texture>(Private{});
    texture->loadTextureFromCache(fullPath);
    return texture;
}

// The script engine collects a pattern when it will, and knows nothing of the picture it holds:
// patterns and images of one file share one decode and one GL texture.
std::shared_ptr<Texture> Texture::initForPattern(const std::string& fullPath) {
    // On a cache hit filter_ held the record's image filter; setting it afterwards makes bind
    // switch the shared GL texture to nearest while a pattern draws with it.
    auto texture = initWithPath(fullPath);
    texture->filter_ = gl::kNearest;
    return texture;
}

// With a GL maximum of 4096, a length of 300 gives 512 and a length of 5000 gives 4096 rather than
// 8192; the floor of 1 guards against a reported maximum of 0.
int Texture::storageSide(int length) {
    const auto largest = std::max<std::int64_t>(1, gl::api().maxTextureSize());
    return int(std::min(Image::nextPowerOfTwo(length), largest));
}

std::shared_ptr<Texture> Texture::initWithWidth(int width, int height) {
    return initWithWidth(width, height, nullptr);
}

// A canvas may be given any size: its storage stays within what GL holds, and what lies past it
// is not drawn.
std::shared_ptr<Texture> Texture::initWithWidth(int width, int height, const std::uint8_t* pixels) {
    auto texture = std::make_shared<Texture>(Private{});
    // width and height keep the requested size, while the storage is rounded up, so a 300 x 200
    // canvas gets 512 x 256 storage.
    texture->setSizes(width, height, storageSide(width), storageSide(height));
    texture->uploadWithFilter(pixels, currentSamplingMode);
    return texture;
}

std::shared_ptr<Texture> Texture::initWithUILabelLayer(const platform::ui::TextLabel& label, int targetWidth,
                                                        int targetHeight) {
    auto texture = std::make_shared<Texture>(Private{});
    // A script may ask for any font size and any length: what lies past the target could never
    // be seen, so long and tall texts are cut at the target's size (as the storage rounds it).
    const auto side = [](int length, int target) { return std::min(storageSide(length), storageSide(target)); };
    texture->setSizes(label.width(), label.height(), side(label.width(), targetWidth),
                      side(label.height(), targetHeight));
    texture->uploadWithFilter(label.render(texture->realWidth_, texture->realHeight_).data(), gl::kLinear);
    return texture;
}

Texture::~Texture() {
    // Uncached textures own their id outright; an id of 0 was never generated, so there is nothing
    // to delete.
    if (!cached_) {
        if (textureId_ != 0) gl::api().deleteTexture(textureId_);
        return;
    }
    TextureCacheMap& cache = cachedTextures();
    const auto record = cache.find(fullPath_);
    // Only the last Texture of a path deletes the GL texture and removes the record; a missing
    // record means nothing is left to free.
    if (record == cache.end() || --record->second.retainCount > 0) return;
    gl::api().deleteTexture(record->second.textureId);
    cache.erase(record);
}

ImageLimits Texture::imageLimits() {
    ImageLimits limits = ImageLimits::texture(gl::api().maxTextureSize());
    // Both limits apply: a side GL accepts can still be refused for exceeding kMaxStoragePixels in
    // total.
    limits.maxPixels = std::min(limits.maxPixels, kMaxStoragePixels);
    return limits;
}

PaddedImage Texture::loadImageFromPath(const std::string& path) {
    return loadImageFromPath(path, imageLimits());
}

std::optional<platform::ui::PixelRect> Texture::imageSizeFromPath(const std::string& path) {
    return Image::readPaddedSize(path, imageLimits());
}

PaddedImage Texture::loadImageFromPath(const std::string& path, const ImageLimits& limits) {
    // Only web addresses are fetched; an empty body, from any failure, becomes an empty image
    // rather than a decode attempt.
    if (!platform::isWebAddress(path)) return Image::readPadded(path, limits);
    const std::string bytes = fetch(path);
    return bytes.empty() ? PaddedImage{} : Image::decodePadded(bytes, limits, path);
}

void Texture::loadTextureFromCache(const std::string& path) {
    fullPath_ = path;
    cached_ = true;
    TextureCacheMap& cache = cachedTextures();
    // A hit copies the record's id, sizes and image filter and counts one more user; nothing is
    // decoded or uploaded.
    if (const auto found = cache.find(path); found != cache.end()) {
        TextureCache& record = found->second;
        textureId_ = record.textureId;
        setSizes(record.width, record.height, record.realWidth, record.realHeight);
        ++record.retainCount;
        filter_ = record.imageFilter;
        return;
    }
    const PaddedImage image = loadImageFromPath(path);
    setSizes(image);
    filter_ = currentSamplingMode;
    uploadWithFilter(image.pixels.data(), filter_);
    // Both filter fields start at the filter just uploaded, so bind changes nothing until a
    // pattern asks for nearest.
    cache[path] = {textureId_, 1, width_, height_, realWidth_, realHeight_, filter_, filter_};
}

void Texture::setSizes(int width, int height, int realWidth, int realHeight) {
    width_ = width;
    height_ = height;
    realWidth_ = realWidth;
    realHeight_ = realHeight;
}

void Texture::setSizes(const PaddedImage& image) {
    setSizes(image.width, image.height, image.realWidth, image.realHeight);
}

void Texture::setParameters(gl::Enum filter) {
    gl::Api& api = gl::api();
    api.texParameteri(gl::kTexture2D, gl::kTextureMinFilter, gl::Int(filter));
    api.texParameteri(gl::kTexture2D, gl::kTextureMagFilter, gl::Int(filter));
    api.texParameteri(gl::kTexture2D, gl::kTextureWrapS, gl::kClampToEdge);
    api.texParameteri(gl::kTexture2D, gl::kTextureWrapT, gl::kClampToEdge);
}

// Leaves texturing and the binding as they were, so that a canvas batch in progress keeps its
// texture.
void Texture::uploadWithFilter(const std::uint8_t* pixels, gl::Enum filter) {
    gl::Api& api = gl::api();
    const bool wasEnabled = api.isEnabled(gl::kTexture2D);
    // Saved so the binding and enable state can be restored below, after the new texture has been
    // bound to receive its pixels.
    const gl::Int previous = api.getInteger(gl::kTextureBinding2D);
    api.enable(gl::kTexture2D);
    textureId_ = api.genTexture();
    api.bindTexture(gl::kTexture2D, textureId_);
    setParameters(filter);
    api.texImage2D(gl::kTexture2D, realWidth_, realHeight_, pixels);
    api.bindTexture(gl::kTexture2D, gl::Uint(previous));
    if (!wasEnabled) api.disable(gl::kTexture2D);
}

void Texture::bind() const {
    gl::api().bindTexture(gl::kTexture2D, textureId_);
    if (!cached_) return;
    const auto record = cachedTextures().find(fullPath_);
    // Filter parameters belong to the GL texture object, so Textures sharing it track its current
    // filter in the record and call setParameters only when theirs differs.
    if (record == cachedTextures().end() || record->second.filter == filter_) return;
    setParameters(filter_);
    record->second.filter = filter_;
}

void Texture::texImage(const std::uint8_t* pixels) const {
    // Acts on whatever texture is bound, so the caller binds first; the filter is the current
    // sampling mode, not this texture's filter_.
    setParameters(currentSamplingMode);
    gl::api().texImage2D(gl::kTexture2D, realWidth_, realHeight_, pixels);
}

void Texture::checkGlError() {
    // Reads and discards the pending GL error flag.
    gl::api().getError();
}

gl::Enum Texture::samplingMode() {
    return currentSamplingMode;
}

void Texture::setSamplingMode(gl::Enum mode) {
    // Any other value is ignored and the mode stays as it was.
    if (mode == gl::kNearest || mode == gl::kLinear) currentSamplingMode = mode;
}

TextureCacheMap& Texture::cachedTextures() {
    // Created on first use and shared by every Texture in the process.
    static TextureCacheMap cache;
    return cache;
}
