#pragma once

#include "canvas/Graphics/TextureCache.h"
#include "platform/gl/Api.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// One GL texture with power-of-two RGBA storage (premultiplied), the image in its first
// `height` rows and `width` columns, top row in storage row 0. Textures of one image path share
// one GL texture (cachedTextures). Main thread only: every GL call happens where it is made
// and destroyed.
class Texture {
protected:
    struct Private {};

public:
    // The most storage a texture of an image holds (an image of 8192 x 8192 pixels): a larger
    // image, whatever an application ships, is refused rather than decoded into gigabytes.
    static constexpr std::int64_t kMaxStorageBytes = std::int64_t(256) * 1024 * 1024;
    static constexpr std::int64_t kMaxStoragePixels = kMaxStorageBytes / 4;  // of RGBA

    // Shared texture from an image file or an "http" URL (loadTextureFromCache).
    static std::shared_ptr<Texture> initWithPath(const std::string& fullPath);
    // Texture for patterns: the image's shared GL texture, drawn with nearest filtering whatever
    // samplingMode says.
    static std::shared_ptr<Texture> initForPattern(const std::string& fullPath);
    // Empty storage of the size's powers of two (contents undefined): a canvas's target.
    static std::shared_ptr<Texture> initWithWidth(int width, int height);
    // Storage filled from realWidth x realHeight x 4 bytes.
    static std::shared_ptr<Texture> initWithWidth(int width, int height, const std::uint8_t* pixels);
    // Private texture of a rendered text label, cut at the target's size: linear filtering
    // whatever samplingMode says; not cached by path.
    static std::shared_ptr<Texture> initWithUILabelLayer(const platform::ui::TextLabel& label, int targetWidth,
                                                         int targetHeight);

    explicit Texture(Private) {}
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // The decoded picture of a file or an "http" URL, padded (empty when it cannot be read).
    static platform::ui::PaddedImage loadImageFromPath(const std::string& path);
    // The size of an image file from its header, nothing decoded; nothing, with a log line,
    // for one that cannot be read or that a texture would not take.
    static std::optional<platform::ui::PixelRect> imageSizeFromPath(const std::string& path);

    // Binds it, with the filter this texture draws with.
    void bind() const;
    // On the bound texture: filters from samplingMode, clamping to the edge, and
    // realWidth x realHeight RGBA bytes from pixels.
    void texImage(const std::uint8_t* pixels) const;
    static void checkGlError();
    // Textures free themselves; kept for the callers that ask.
    static void freeAllTextures() {}

    unsigned textureId() const { return textureId_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int realWidth() const { return realWidth_; }
    int realHeight() const { return realHeight_; }
    const std::string& fullPath() const { return fullPath_; }

    // Filter of the textures made from now on: nearest (the start) or linear; others ignored.
    static platform::gl::Enum samplingMode();
    static void setSamplingMode(platform::gl::Enum mode);

    static TextureCacheMap& cachedTextures();

protected:
    // A side of storage for a length: the next power of two, at most the largest GL holds.
    static int storageSide(int length);
    static platform::ui::PaddedImage loadImageFromPath(const std::string& path, const platform::ui::ImageLimits& limits);
    void setSizes(int width, int height, int realWidth, int realHeight);
    // Filters and clamping to the edge on the bound texture.
    static void setParameters(platform::gl::Enum filter);
    void uploadWithFilter(const std::uint8_t* pixels, platform::gl::Enum filter);

    unsigned textureId_ = 0;
    int width_ = 0;
    int height_ = 0;
    int realWidth_ = 0;
    int realHeight_ = 0;

private:
    void loadTextureFromCache(const std::string& path);
    void setSizes(const platform::ui::PaddedImage& image);
    // Pictures a texture takes: sides up to the largest GL holds, pixels up to kMaxStoragePixels.
    static platform::ui::ImageLimits imageLimits();

    std::string fullPath_;
    bool cached_ = false;  // the GL texture is the cache record's, not this object's
    // A shared GL texture is drawn by patterns (nearest) and images (the filter it was made
    // with): each sets its own when bound.
    platform::gl::Enum filter_ = platform::gl::kNearest;
};
