/*
 * Checks Text's font lookup and TextLabel against the installed DejaVu fonts. fontNames,
 * fontExists, font and ascender resolve names, and TextLabel measures a string with width and
 * height and renders it into a buffer of RGBA bytes. Raster wraps that buffer so tests can read
 * pixels with at, count pixels with any alpha with covered, and see whether all of them fall
 * inside the label's box.
 */
#include "platform/ui/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using platform::ui::FontSlant;
using platform::ui::Text;
using platform::ui::TextFont;
using platform::ui::TextLabel;

// These run on the fonts the tests install (DejaVu) through the real fontconfig and Pango.
namespace {

// Colour channels and alpha run from 0 to 1: this is red, fully opaque.
const platform::ui::Color kRedColor{1, 0, 0, 1};

TextFont dejaVu(double size) { return Text::font("DejaVuSans", size); }

struct Raster {
    int width;
    int height;
    std::vector<std::uint8_t> rgba;

    // Bytes are in R, G, B, A order; index 3 is the alpha that the tests count as coverage.
    std::array<std::uint8_t, 4> at(int x, int y) const {
        const std::uint8_t* p = rgba.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Pixels with any coverage, and whether all of them lie within the box.
    int covered(int boxWidth, int boxHeight, bool* allInside) const {
        int count = 0;
        *allInside = true;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (at(x, y)[3] == 0) continue;
                ++count;
                // One covered pixel outside the box is enough to clear allInside, and the count
                // still includes it.
                if (x >= boxWidth || y >= boxHeight) *allInside = false;
            }
        }
        return count;
    }
};

Raster render(const TextLabel& label, int width, int height) { return {width, height, label.render(width, height)}; }

}  // namespace

TEST(Text, FontNamesOfAFamilyArePostScriptNamesShortestFirst) {
    const auto names = Text::fontNames("DejaVu Sans");
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "DejaVuSans");
    EXPECT_NE(std::find(names.begin(), names.end(), "DejaVuSans-BoldOblique"), names.end());
    // Names are sorted by length, so "DejaVuSans" comes before its styled faces.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() < b.size();
    }));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "each name once";
    EXPECT_TRUE(Text::fontNames("No Such Family Anywhere").empty());
}

TEST(Text, AFontExistsOnlyUnderItsExactPostScriptOrFullName) {
    const struct {
        const char* name;
        bool exists;
    } cases[] = {
        {"DejaVuSans-Bold", true},       // PostScript name
        {"DejaVu Sans Bold", true},      // full name
        {"dejavusans-bold", false},      // fontconfig would match this loosely
        {"DejaVuSans-Bol", false},
        {"sans-serif", false},           // an alias, not a face
        {"Courier", false},              // substituted, never installed here
        {"", false},
    };
    // Only exact names count: a case-folded name, a truncated name, an alias or a family that
    // fontconfig would substitute all fail.
    for (const auto& c : cases) EXPECT_EQ(Text::fontExists(c.name), c.exists) << c.name;
}

TEST(Text, TheFontOfANameCarriesItsFacesFamilyWeightSlantAndWidth) {
    const struct {
        const char* name;
        TextFont font;
    } cases[] = {
        {"DejaVuSans-BoldOblique", {"DejaVu Sans", 700, FontSlant::Oblique, 100, 16}},
        {"DejaVu Serif Italic", {"DejaVu Serif", 400, FontSlant::Italic, 100, 16}},
        {"DejaVuSansCondensed-Bold", {"DejaVu Sans", 700, FontSlant::Normal, 87, 16}},
        // No face of the name: the name is the family and fontconfig picks a face for it.
        {"Courier", {"Courier", 400, FontSlant::Normal, 100, 16}},
    };
    // TextFont compares as {family, weight, slant, width, size}; the Condensed face has width 87
    // instead of 100.
    for (const auto& c : cases) EXPECT_EQ(Text::font(c.name, 16), c.font) << c.name;
}

TEST(Text, AscenderScalesWithTheSize) {
    const double small = Text::ascender(dejaVu(16));
    const double large = Text::ascender(dejaVu(32));
    // The ascender lies between 0.5 and 1.2 times the size, and doubling the size should double it
    // within 1.5 pixels.
    EXPECT_GT(small, 16 * 0.5);
    EXPECT_LT(small, 16 * 1.2);
    EXPECT_NEAR(large, 2 * small, 1.5);
    // A family no face has still resolves, through fontconfig's choice.
    EXPECT_GT(Text::ascender(Text::font("Courier", 16)), 0);
}

TEST(Text, ALabelsBaselineLiesTheAscenderBelowItsTop) {
    // "H" stands on the baseline: its lowest row is the one just above it.
    for (const double size : {16.0, 40.0}) {
        const TextLabel label("H", dejaVu(size), kRedColor);
        const Raster raster = render(label, 64, 64);
        int lowest = -1;
        for (int y = 0; y < raster.height; ++y) {
            for (int x = 0; x < raster.width; ++x) {
                // Rows with alpha above 128 count as ink. Worked: if the lowest such row is 14,
                // the baseline is at y = 15 and the ascender should be 15 within 1.
                if (raster.at(x, y)[3] > 128) lowest = y;
            }
        }
        EXPECT_NEAR(lowest + 1, Text::ascender(dejaVu(size)), 1.0) << size;
    }
}

TEST(Text, LabelFitsItsTextAndGrowsWithIt) {
    const TextLabel one("Score", dejaVu(20), kRedColor);
    const TextLabel two("Score 42", dejaVu(20), kRedColor);
    EXPECT_GT(one.width(), 0);
    EXPECT_GT(two.width(), one.width());
    EXPECT_EQ(two.height(), one.height());
    // Height is the same for both strings and lies between 1 and 2 times the font size of 20.
    EXPECT_GE(one.height(), 20);
    EXPECT_LT(one.height(), 40);
    EXPECT_GT(TextLabel("Score", dejaVu(40), kRedColor).width(), one.width());
    EXPECT_EQ(TextLabel("", dejaVu(20), kRedColor).width(), 0);
}

TEST(Text, FilledLabelDrawsItsColourPremultipliedInsideItsBoxOnly) {
    const TextLabel label("Hg", dejaVu(24), platform::ui::Color{1, 0, 0, 0.5});
    const Raster raster = render(label, 64, 64);
    bool inside = false;
    EXPECT_GT(raster.covered(label.width(), label.height(), &inside), 0);
    EXPECT_TRUE(inside);
    bool colourOnly = true;
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.width; ++x) {
            const auto p = raster.at(x, y);
            // Premultiplied half-alpha red: green and blue are 0, red is never above alpha, and
            // alpha is at most 128.
            colourOnly = colourOnly && p[1] == 0 && p[2] == 0 && p[0] <= p[3] && p[3] <= 128;
        }
    }
    EXPECT_TRUE(colourOnly) << "red at half alpha, premultiplied";
}

TEST(Text, StrokedLabelDrawsOutlinesOnlyAroundTheGlyphs) {
    // A solid square glyph: filled, its middle is covered; outlined, only its edges are.
    const TextFont font = dejaVu(64);
    const TextLabel filled("\u25A0", font, kRedColor);
    // With a fourth argument of 2 the label is outlined rather than filled, and it must still
    // measure the same.
    const TextLabel stroked("\u25A0", font, kRedColor, 2);
    ASSERT_EQ(filled.width(), stroked.width());
    const Raster fill = render(filled, 128, 128);
    const Raster stroke = render(stroked, 128, 128);
    const int middleX = filled.width() / 2;
    // 0.6 of the ascender below the top lands inside the square glyph, away from its edges.
    const int middleY = int(Text::ascender(font) * 0.6);
    EXPECT_EQ(fill.at(middleX, middleY)[3], 255);
    EXPECT_EQ(stroke.at(middleX, middleY)[3], 0);
    bool inside = false;
    const int outline = stroke.covered(stroked.width(), stroked.height(), &inside);
    EXPECT_GT(outline, 0);
    // The outline must cover fewer than half the pixels the filled square does.
    EXPECT_LT(outline, fill.covered(filled.width(), filled.height(), &inside) / 2);
}

TEST(Text, TextInAnyScriptAndBrokenUtf8Render) {
    // Greek, Cyrillic, invalid UTF-8 bytes and a tab must all measure wider than 0 and draw some
    // coverage.
    for (const std::string text : {"Ωμέγα", "Привет", "\xff\xfe bad", "tab\there"}) {
        const TextLabel label(text, dejaVu(18), kRedColor);
        EXPECT_GT(label.width(), 0) << text;
        bool inside = false;
        EXPECT_GT(render(label, 256, 32).covered(label.width(), label.height(), &inside), 0) << text;
    }
}

TEST(Text, RenderingIntoTooSmallOrNoStorageIsSafe) {
    const TextLabel label("Score 42", dejaVu(20), kRedColor);
    // Zero storage gives an empty buffer. 4 x 4, smaller than the label, still gives exactly 4 * 4
    // * 4 bytes, and a size-0 font gives exactly 8 * 8 * 4.
    EXPECT_TRUE(label.render(0, 0).empty());
    EXPECT_EQ(label.render(4, 4).size(), 4u * 4u * 4u);
    const TextLabel sizeless("Score", dejaVu(0), kRedColor);
    EXPECT_EQ(sizeless.render(8, 8).size(), 8u * 8u * 4u);
}
