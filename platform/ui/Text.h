#pragma once

#include "platform/ui/View.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// The text's first maxCharacters characters, followed by the mark when anything was cut;
// shorter texts come back as they are. Characters are UTF-8 sequences (a stray byte counts as
// one), so a cut never splits one.
std::string cutText(const std::string& text, std::size_t maxCharacters, std::string_view mark = {});

enum class FontSlant { Normal, Italic, Oblique };

// A face as the text renderer takes it: family, weight (100 thin .. 900 black, 400 regular),
// slant and width (100 normal, below condensed, above expanded), at a size in pixels.
struct TextFont {
    std::string family;
    int weight = 400;
    FontSlant slant = FontSlant::Normal;
    int stretch = 100;
    double pixelSize = 0;

    bool operator==(const TextFont&) const = default;
};

// Fonts by name, through fontconfig and Pango.
class Text {
public:
    // The PostScript names of the installed faces of a family (style words included, as in
    // "DejaVuSans-BoldOblique"), shortest first, then alphabetically, so choices are repeatable.
    static std::vector<std::string> fontNames(const std::string& family);
    // Whether an installed face has exactly this PostScript or full name (fontconfig itself
    // would substitute some face for any name).
    static bool fontExists(const std::string& name);
    // The face of that name at the size; a name no face has is taken as a family, which
    // fontconfig resolves to a face of its choice (its aliases map "Courier" to a monospace one).
    static TextFont font(const std::string& name, double pixelSize);
    // Distance from the top of a line to its baseline, in pixels.
    static double ascender(const TextFont& font);
};

// One line of text in a colour (not premultiplied), sized to fit it (its logical extents),
// drawn filled or, given an outline width, outlined with lines that wide. Newlines are shown,
// not broken at.
class TextLabel {
public:
    // Laying out text costs microseconds a character: a label keeps this many, more than any
    // texture that holds it could show at a legible size.
    static constexpr std::size_t kMaxCharacters = 4096;

    TextLabel(std::string text, TextFont font, Color color, std::optional<double> outlineWidth = std::nullopt);

    int width() const { return width_; }
    int height() const { return height_; }
    // The label at the top-left of storageWidth x storageHeight pixels of premultiplied RGBA,
    // top row first; the rest transparent black.
    std::vector<std::uint8_t> render(int storageWidth, int storageHeight) const;

private:
    std::string text_;
    TextFont font_;
    Color color_;
    std::optional<double> outlineWidth_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace platform::ui
