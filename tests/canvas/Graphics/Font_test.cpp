#include "canvas/Graphics/Font.h"

#include "platform/gl/Context.h"
#include "testkit/GlReadback.h"
#include "testkit/LogCapture.h"
#include "testkit/PngPicture.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace gl = platform::gl;
using testkit::Rgba;

namespace {

// A bitmap-font image: `lead` transparent columns, then the glyphs of the given widths, one
// transparent column between neighbours; glyph k is painted opaque in red k + 1 over its
// glyphHeight rows, and the last row marks the glyphs. endGap: transparent columns after the
// last glyph.
struct FontPicture {
    std::vector<int> widths;
    int glyphHeight = 3;
    int lead = 0;
    int endGap = 0;

    int width() const {
        int total = lead + endGap + int(widths.size()) - 1;
        for (int w : widths) total += w;
        return total;
    }
    // The glyph whose columns hold x, or -1.
    int glyphAt(int x) const {
        int left = lead;
        for (std::size_t k = 0; k < widths.size(); ++k) {
            if (x >= left && x < left + widths[k]) return int(k);
            left += widths[k] + 1;
        }
        return -1;
    }
    bool write(const std::filesystem::path& png) const {
        return testkit::writePngPicture(png, width(), glyphHeight + 1, [&](int x, int y) {
            const int glyph = glyphAt(x);
            if (glyph < 0) return Rgba{0, 0, 0, 0};
            return y == glyphHeight ? Rgba{255, 255, 255, 255} : Rgba{std::uint8_t(glyph + 1), 0, 0, 255};
        });
    }
};

std::vector<int> firstWidths(const Font& font, std::size_t count) {
    return {font.widthMap().begin(), font.widthMap().begin() + count};
}

bool restAreZero(const Font& font, std::size_t from) {
    return std::all_of(font.widthMap().begin() + from, font.widthMap().end(), [](int w) { return w == 0; });
}

class FontTest : public ::testing::Test {
protected:
    // Each picture in a file of its own: fonts of one path share what the first one read.
    std::shared_ptr<Font> fontOf(const FontPicture& picture) {
        const auto png = folder_.path() / ("font-" + std::to_string(++written_) + ".png");
        EXPECT_TRUE(picture.write(png));
        return Font::initWithPath(png.string());
    }
    void TearDown() override { gl::Context::setMaxTextureSizeOverride(0); }

    ScratchFolder folder_;
    int written_ = 0;
};

}  // namespace

TEST_F(FontTest, MarkerRowRunsBecomeGlyphs) {
    struct Case {
        const char* name;
        FontPicture picture;
        std::vector<int> widths;
        std::vector<int> lefts;
    };
    const Case cases[] = {
        // The third run reaches the end of the row: recorded after the scan.
        {"ends opaque", {{5, 3, 7}}, {5, 3, 7}, {0, 6, 10}},
        {"leading gap", {{2, 4}, 3, 3, 2}, {2, 4}, {3, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto font = fontOf(c.picture);
        EXPECT_EQ(font->width(), c.picture.width());
        EXPECT_EQ(font->height(), c.picture.glyphHeight);
        EXPECT_EQ(firstWidths(*font, c.widths.size()), c.widths);
        EXPECT_TRUE(restAreZero(*font, c.widths.size()));
        for (std::size_t k = 0; k < c.lefts.size(); ++k)
            EXPECT_EQ(font->indices2d()[k], (Font::Position{c.lefts[k], 0})) << k;
        EXPECT_NE(font->textureId(), 0u);
    }
}

TEST_F(FontTest, OnlyTheFirst127RunsAreGlyphs) {
    const auto font = fontOf({std::vector<int>(130, 1), 2});
    EXPECT_EQ(firstWidths(*font, 127), std::vector<int>(127, 1));
    EXPECT_EQ(font->widthMap()[127], 0);
    EXPECT_EQ(font->indices2d()[126], (Font::Position{252, 0}));
}

TEST_F(FontTest, GlyphsAreInTheTextureWhereTheTableSays) {
    const auto font = fontOf({{5, 3, 7}});
    ASSERT_EQ((std::array{font->realWidth(), font->realHeight()}), (std::array{32, 4}));
    const auto storage = testkit::readTexture(font->textureId(), 32, 4);
    auto redAt = [&](int x, int y) { return storage[(std::size_t(y) * 32 + x) * 4]; };
    EXPECT_EQ(redAt(0, 0), 1);
    EXPECT_EQ(redAt(6, 2), 2);
    EXPECT_EQ(redAt(16, 1), 3);
    EXPECT_EQ(redAt(17, 1), 0);
}

TEST_F(FontTest, UnreadableOrRowlessImagesGiveEmptyFonts) {
    const auto text = folder_.path() / "font.png";
    std::ofstream(text) << "no picture here";
    testkit::LogCapture log;
    const auto unreadable = Font::initWithPath(text.string());
    EXPECT_EQ((std::array{unreadable->width(), unreadable->height()}), (std::array{0, 0}));
    EXPECT_TRUE(restAreZero(*unreadable, 0));
    EXPECT_NE(unreadable->textureId(), 0u);
    EXPECT_TRUE(log.contains("font.png"));

    // Folded, six rows of 15 would need more than the largest texture's 64.
    gl::Context::setMaxTextureSizeOverride(64);
    const auto tall = fontOf({{40, 40, 40, 40, 40, 40}, 15});
    gl::Context::setMaxTextureSizeOverride(0);
    EXPECT_EQ((std::array{tall->width(), tall->height()}), (std::array{0, 0}));
    EXPECT_TRUE(restAreZero(*tall, 0));
    EXPECT_TRUE(log.contains("do not fit"));

    // Only a marker row: glyphs of height 0.
    const auto flat = fontOf({{4, 2}, 0});
    EXPECT_EQ(flat->height(), 0);
    EXPECT_EQ(firstWidths(*flat, 3), (std::vector<int>{4, 2, 0}));
}

TEST_F(FontTest, FontsWiderThanATextureAreFoldedIntoRows) {
    struct Case {
        const char* name;
        FontPicture picture;
        std::vector<Font::Position> positions;
        int realHeight;
    };
    const Case cases[] = {
        // 165 wide -> 256, four rows' worth: 6 x 4 rows, 32 tall.
        {"mixed widths", {{20, 20, 30, 40, 10, 40}, 6}, {{0, 0}, {20, 0}, {0, 6}, {0, 12}, {40, 12}, {0, 18}}, 32},
        // One glyph per row: six rows of 6 need 36, more than the 4 x 6 of the width's share.
        {"one per row", {{40, 40, 40, 40, 40, 40}, 6}, {{0, 0}, {0, 6}, {0, 12}, {0, 18}, {0, 24}, {0, 30}}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl::Context::setMaxTextureSizeOverride(64);
        const auto font = fontOf(c.picture);
        ASSERT_EQ((std::array{font->realWidth(), font->realHeight()}), (std::array{64, c.realHeight}));
        EXPECT_EQ(font->width(), c.picture.width());
        std::vector<Font::Position> positions(font->indices2d().begin(), font->indices2d().begin() + 6);
        EXPECT_EQ(positions, c.positions);
        // Glyphs without width stay where the last one ended.
        EXPECT_EQ(font->indices2d()[127], (Font::Position{c.positions[5].x + 40, c.positions[5].y}));
        const auto storage = testkit::readTexture(font->textureId(), 64, c.realHeight);
        for (std::size_t k = 0; k < c.positions.size(); ++k) {
            const auto [x, y] = c.positions[k];
            const int w = c.picture.widths[k];
            auto redAt = [&](int px, int py) { return storage[(std::size_t(py) * 64 + px) * 4]; };
            EXPECT_EQ(redAt(x, y), k + 1);
            EXPECT_EQ(redAt(x + w - 1, y + 5), k + 1);
        }
    }
}

TEST_F(FontTest, OffsetsAndLookupsOfCharacters) {
    const auto font = fontOf({{5, 3, 7}});
    // " " is glyph 0 (width 5), "!" glyph 1 (width 3); each counts one pixel of spacing.
    EXPECT_EQ(font->offsetForText(u" !", 0), 0);
    EXPECT_EQ(font->offsetForText(u" !", 1), -10);
    EXPECT_EQ(font->offsetForText(u" !", 2), -5);
    EXPECT_EQ(font->offsetForText(u" !", 7), -5);
    // Codes below 32 and above 159 add nothing to the offset and read as glyph 0.
    EXPECT_EQ(font->offsetForText(u"\x1f!\xa0", 1), -4);
    for (char16_t outside : {u'\x1f', u'\xa0', u'\xffff'}) {
        EXPECT_EQ(font->widthForChar(outside), 5) << int(outside);
        float x = -1;
        float y = -1;
        font->indexForChar(outside, x, y);
        EXPECT_EQ((std::array{x, y}), (std::array{0.0f, 0.0f}));
    }
    EXPECT_EQ(font->widthForChar(u'"'), 7);
    float x = 0;
    float y = 0;
    font->indexForChar(u'"', x, y);
    EXPECT_EQ((std::array{x, y}), (std::array{10.0f, 0.0f}));
}
