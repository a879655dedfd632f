#include "canvas/Graphics/Font.h"

#include "platform/runtime/Log.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace gl = platform::gl;
using platform::ui::Image;
using platform::ui::ImageLimits;
using platform::ui::PaddedImage;

namespace {

constexpr std::size_t kFontTableSweep = 64;

// A font strip may be wider than a texture side (it is folded into rows then), but no larger
// in all than a texture holds.
ImageLimits fontLimits() {
    const std::int64_t maxSide = gl::api().maxTextureSize();
    return {maxSide * maxSide, maxSide, std::min(maxSide * maxSide, Texture::kMaxStoragePixels)};
}

std::uint8_t alphaAt(const PaddedImage& image, int x, int y) {
    return image.pixels[(std::size_t(y) * image.realWidth + x) * 4 + 3];
}

}  // namespace

// The script engine collects a font when it will, and knows nothing of the picture it holds:
// the fonts of one file share one decode and one GL texture while any of them lives.
std::shared_ptr<Font> Font::initWithPath(const std::string& fullPath) {
    static std::unordered_map<std::string, std::weak_ptr<Font>> livingFonts;
    std::weak_ptr<Font>& shared = livingFonts[fullPath];
    if (auto font = shared.lock()) return font;
    auto font = loadFont(fullPath);
    shared = font;
    // Entries of fonts gone are dropped once there are many, so that many files do not grow it.
    if (livingFonts.size() > kFontTableSweep)
        std::erase_if(livingFonts, [](const auto& entry) { return entry.second.expired(); });
    return font;
}

std::shared_ptr<Font> Font::loadFont(const std::string& fullPath) {
    auto font = std::make_shared<Font>(Private{});
    const PaddedImage image = loadImageFromPath(fullPath, fontLimits());
    if (image.empty()) {
        font->becomeEmpty();
    } else {
        font->setSizes(image.width, image.height - 1, image.realWidth, image.realHeight);
        font->scanMarkerRow(image);
    }
    font->uploadGlyphs(image);
    return font;
}

// An image without rows has no marker row to read: the font has no glyphs.
void Font::becomeEmpty() {
    setSizes(0, 0, 0, 0);
    widthMap_.fill(0);
    indices2d_.fill({});
}

void Font::scanMarkerRow(const PaddedImage& image) {
    const int markerRow = height_;
    int run = 0;
    int glyph = 0;
    int column = 0;
    for (; column < image.width && glyph < kGlyphs - 1; ++column) {
        if (alphaAt(image, column, markerRow) != 0) {
            ++run;
            continue;
        }
        if (run > 0) {
            widthMap_[glyph] = run;
            indices2d_[glyph] = {column - run, 0};
            ++glyph;
        }
        run = 0;
    }
    // A run that reaches the end of the row is a glyph too.
    widthMap_[glyph] = run;
    indices2d_[glyph] = {column - run, 0};
}

// Uploads as every texture does, so a font made in the middle of a frame leaves the canvas's
// texturing and bound texture as they were.
void Font::uploadGlyphs(const PaddedImage& image) {
    const int maxSide = gl::api().maxTextureSize();
    if (maxSide >= realWidth_) {
        uploadWithFilter(image.pixels.empty() ? nullptr : image.pixels.data(), samplingMode());
        return;
    }
    const std::vector<std::uint8_t> folded = foldGlyphs(image, maxSide);
    if (folded.empty()) becomeEmpty();
    uploadWithFilter(folded.empty() ? nullptr : folded.data(), samplingMode());
}

// Rows of at most maxSide pixels, each glyph where the previous one ended or at the start of a
// new row. The storage is as tall as the rows need, rounded up to a power of two; a font that
// cannot fit a texture even so is refused (nothing).
std::vector<std::uint8_t> Font::foldGlyphs(const PaddedImage& image, int maxSide) {
    const std::size_t side = std::size_t(maxSide);
    const std::size_t glyphHeight = std::size_t(height_);
    std::array<Position, kGlyphs> placed{};
    std::size_t x = 0;
    std::size_t y = 0;
    for (int glyph = 0; glyph < kGlyphs; ++glyph) {
        const std::size_t width = std::size_t(widthMap_[glyph]);
        if (width > side) {
            platform::logError("Font: a glyph %zu pixels wide does not fit a texture of %d; no glyphs", width, maxSide);
            return {};
        }
        if (x + width > side) {
            y += glyphHeight;
            x = 0;
        }
        placed[glyph] = {int(x), int(y)};
        x += width;
    }
    const std::int64_t folds = realWidth_ / maxSide;
    const std::size_t rowsUsed = y + glyphHeight;
    const std::size_t height = std::size_t(std::max(Image::nextPowerOfTwo(std::int64_t(glyphHeight) * folds),
                                                    Image::nextPowerOfTwo(std::int64_t(rowsUsed))));
    if (height > side) {
        platform::logError("Font: %zu rows of glyphs do not fit a texture of %d; no glyphs", rowsUsed, maxSide);
        return {};
    }
    std::vector<std::uint8_t> storage(side * height * 4, 0);
    for (int glyph = 0; glyph < kGlyphs; ++glyph) {
        const std::size_t rowBytes = std::size_t(widthMap_[glyph]) * 4;
        if (rowBytes == 0) continue;
        for (std::size_t row = 0; row < glyphHeight; ++row) {
            const std::uint8_t* from =
                image.pixels.data() + (row * image.realWidth + std::size_t(indices2d_[glyph].x)) * 4;
            std::uint8_t* to = storage.data() + ((placed[glyph].y + row) * side + placed[glyph].x) * 4;
            std::memcpy(to, from, rowBytes);
        }
    }
    indices2d_ = placed;
    realWidth_ = maxSide;
    realHeight_ = int(height);
    return storage;
}

int Font::glyphIndex(char16_t character) {
    const std::uint16_t index = std::uint16_t(character - 32);
    return index < kGlyphs ? index : 0;
}

float Font::widthForChar(char16_t character) const {
    return float(widthMap_[glyphIndex(character)]);
}

void Font::indexForChar(char16_t character, float& x, float& y) const {
    const Position position = indices2d_[glyphIndex(character)];
    x = float(position.x);
    y = float(position.y);
}

float Font::offsetForText(std::u16string_view text, int alignment) const {
    if (alignment == 0) return 0;
    float sum = 0;
    for (char16_t character : text) {
        const std::uint16_t index = std::uint16_t(character - 32);
        if (index < kGlyphs) sum += float(widthMap_[index] + 1);
    }
    return alignment == 1 ? -sum : -sum * 0.5f;
}
