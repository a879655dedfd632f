#pragma once

#include "canvas/Graphics/Texture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A bitmap font: a texture made from an image whose last pixel row marks the glyphs, one run
// of non-transparent pixels per glyph. Glyph n is the character 32 + n; `height` is the glyph
// height (the image's less the marker row), `width` the image's.
class Font : public Texture {
public:
    static constexpr int kGlyphs = 128;

    // Fonts of one path share one texture while any of them lives.
    static std::shared_ptr<Font> initWithPath(const std::string& fullPath);

    explicit Font(Private tag) : Texture(tag) {}

    // Pixels to the left of the text's start for alignment 0 (none), 1 (right) or any other
    // value (centred): each glyph counts its width and one pixel of spacing.
    float offsetForText(std::u16string_view text, int alignment) const;
    float widthForChar(char16_t character) const;
    // The glyph's top-left pixel in the texture.
    void indexForChar(char16_t character, float& x, float& y) const;

    struct Position {
        int x = 0;
        int y = 0;
        bool operator==(const Position&) const = default;
    };
    const std::array<int, kGlyphs>& widthMap() const { return widthMap_; }
    const std::array<Position, kGlyphs>& indices2d() const { return indices2d_; }

private:
    static std::shared_ptr<Font> loadFont(const std::string& fullPath);
    void scanMarkerRow(const platform::ui::PaddedImage& image);
    // Uploads the glyphs, laid out again in rows when the image is wider than GL takes.
    void uploadGlyphs(const platform::ui::PaddedImage& image);
    std::vector<std::uint8_t> foldGlyphs(const platform::ui::PaddedImage& image, int maxSide);
    void becomeEmpty();
    static int glyphIndex(char16_t character);

    std::array<int, kGlyphs> widthMap_{};
    std::array<Position, kGlyphs> indices2d_{};
};
