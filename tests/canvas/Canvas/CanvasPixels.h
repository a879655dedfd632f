#pragma once

#include "canvas/Canvas/JS_Canvas.h"
#include "platform/gl/Api.h"
#include "testkit/PngPicture.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <vector>

// What a canvas shows, read back from its target: canvas row 0 first.
struct CanvasPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    testkit::Rgba at(int x, int y) const {
        const std::size_t index = (std::size_t(y) * width + x) * 4;
        return {bytes[index], bytes[index + 1], bytes[index + 2], bytes[index + 3]};
    }
    // The columns of row y whose pixel is the colour.
    std::vector<int> columnsOf(int y, testkit::Rgba colour) const {
        std::vector<int> columns;
        for (int x = 0; x < width; ++x) {
            if (at(x, y) == colour) columns.push_back(x);
        }
        return columns;
    }
};

// The numbers first, first + 1, ... (count of them): the columns a drawing should cover.
inline std::vector<int> range(int first, int count) {
    std::vector<int> numbers(std::size_t(count), 0);
    std::iota(numbers.begin(), numbers.end(), first);
    return numbers;
}

// Whether two colours differ by at most one in every channel: blending rounds.
inline bool nearColour(testkit::Rgba a, testkit::Rgba b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > 1) return false;
    }
    return true;
}

// Draws the canvas's pending quads and reads its target. An off-screen canvas writes canvas
// row 0 into framebuffer row 0, which GL reads first.
inline CanvasPixels readCanvasPixels(JS_Canvas& canvas) {
    if (JS_Canvas::CanvasCurrentInstance() != &canvas) canvas.switchToThisCanvas();
    canvas.flushBuffers(true);
    canvas.setFrameBuffer();
    CanvasPixels pixels{canvas.width, canvas.height, std::vector<std::uint8_t>(std::size_t(canvas.width) * canvas.height * 4)};
    platform::gl::api().readPixels(0, 0, canvas.width, canvas.height, pixels.bytes.data());
    return pixels;
}

// A bitmap font whose glyphs are solid blocks of one colour each, glyph n standing for the
// character 32 + n, `height` rows tall over the marker row, one transparent column apart.
struct BlockGlyph {
    int width;
    testkit::Rgba colour;
};

inline bool writeBlockFont(const std::filesystem::path& png, const std::vector<BlockGlyph>& glyphs, int height) {
    std::vector<const BlockGlyph*> columns;
    for (const BlockGlyph& glyph : glyphs) {
        if (!columns.empty()) columns.push_back(nullptr);
        columns.insert(columns.end(), std::size_t(glyph.width), &glyph);
    }
    return testkit::writePngPicture(png, int(columns.size()), height + 1, [&](int x, int) {
        return columns[std::size_t(x)] ? columns[std::size_t(x)]->colour : testkit::Rgba{0, 0, 0, 0};
    });
}

// A block font with the glyphs for 'A' and 'B' (narrow grey glyphs before them, from ' ').
inline bool writeAbFont(const std::filesystem::path& png, BlockGlyph a, BlockGlyph b, int height) {
    std::vector<BlockGlyph> glyphs('A' - ' ', BlockGlyph{1, {90, 90, 90, 255}});
    glyphs.push_back(a);
    glyphs.push_back(b);
    return writeBlockFont(png, glyphs, height);
}
