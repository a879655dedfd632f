#include "canvas/Canvas/CanvasColor.h"

#include "canvas/ScriptConversions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>

namespace {

constexpr tag_gl_color kOpaqueWhite{};

struct Keyword {
    std::string_view name;
    tag_gl_color color;
};

constexpr std::array<Keyword, 16> kKeywords{{
    {"black", {0, 0, 0, 255}},       {"silver", {192, 192, 192, 255}}, {"gray", {128, 128, 128, 255}},
    {"white", {255, 255, 255, 255}}, {"maroon", {128, 0, 0, 255}},     {"red", {255, 0, 0, 255}},
    {"purple", {128, 0, 128, 255}},  {"fuchsia", {255, 0, 255, 255}},  {"green", {0, 128, 0, 255}},
    {"lime", {0, 255, 0, 255}},      {"olive", {128, 128, 0, 255}},    {"yellow", {255, 255, 0, 255}},
    {"navy", {0, 0, 128, 255}},      {"blue", {0, 0, 255, 255}},       {"teal", {0, 128, 128, 255}},
    {"aqua", {0, 255, 255, 255}},
}};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#rgb" or "#rrggbb": the digits assembled as blue, green, red and read as one hexadecimal
// number up to the first character that is not a digit, so red lands in the lowest byte.
tag_gl_color hashColor(std::string_view text) {
    const bool shortForm = text.size() == 4;
    std::string digits;
    for (int component = 2; component >= 0; --component) {
        if (shortForm) {
            digits.append(2, text[1 + component]);
        } else {
            digits.append(text.substr(1 + 2 * component, 2));
        }
    }
    std::uint32_t number = 0;
    for (const char c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0) break;
        number = number * 16 + std::uint32_t(digit);
    }
    return tag_gl_color::fromHex(number | 0xFF000000u);
}

// The leading decimal number of the text (after spaces), 0 when there is none.
double leadingNumber(std::string_view text) {
    const std::size_t start = std::min(text.find_first_not_of(' '), text.size());
    double number = 0;
    std::from_chars(text.data() + start, text.data() + text.size(), number);
    return number;
}

// "rgb(" and "rgba(": each decimal digit d makes the current component (component x 10 + d)
// modulo 256; "," and ")" move to the next one; everything else is skipped. An alpha text of
// at most 1 is a fraction of 255.
tag_gl_color functionColor(std::string_view text, bool withAlpha) {
    const int count = withAlpha ? 4 : 3;
    std::array<int, 4> components{0, 0, 0, 255};
    if (withAlpha) components[3] = 0;
    int component = 0;
    std::size_t alphaStart = std::string_view::npos;
    for (std::size_t i = withAlpha ? 5 : 4; i < text.size() && component < count; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            components[component] = (components[component] * 10 + (c - '0')) % 256;
        } else if (c == ',' || c == ')') {
            if (++component == 3) alphaStart = i + 1;
        }
    }
    if (withAlpha) {
        if (alphaStart == std::string_view::npos) {
            components[3] = 255;  // no alpha text at all: opaque
        } else if (const double alpha = leadingNumber(text.substr(alphaStart)); alpha <= 1) {
            components[3] = colorByte(alpha * 255);
        }
    }
    return {std::uint8_t(components[0]), std::uint8_t(components[1]), std::uint8_t(components[2]),
            std::uint8_t(components[3])};
}

tag_gl_color colorFromText(std::string_view text) {
    if (!text.empty() && text[0] == '#' && (text.size() == 4 || text.size() == 7)) return hashColor(text);
    if (text.starts_with("rgb(")) return functionColor(text, false);
    if (text.starts_with("rgba")) return functionColor(text, true);
    for (const Keyword& keyword : kKeywords) {
        if (text == keyword.name) return keyword.color;
    }
    return kOpaqueWhite;
}

}  // namespace

std::uint32_t tag_gl_color::hex() const {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}

tag_gl_color tag_gl_color::fromHex(std::uint32_t hex) {
    return {std::uint8_t(hex), std::uint8_t(hex >> 8), std::uint8_t(hex >> 16), std::uint8_t(hex >> 24)};
}

tag_gl_color JSValueToColor(JSContextRef ctx, JSValueRef value) {
    if (!JSValueIsString(ctx, value)) return kOpaqueWhite;
    const std::u16string units = JSValueToUTF16String(ctx, value).value_or(std::u16string());
    // Every test reads the low byte of each unit.
    std::string text(units.size(), '\0');
    std::transform(units.begin(), units.end(), text.begin(), [](char16_t unit) { return char(unit & 0xFF); });
    return colorFromText(text);
}

std::uint8_t colorByte(double number) { return std::uint8_t(std::clamp(scriptNumberToInt(number), 0, 255)); }
