#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>

// A canvas colour: the bytes red, green, blue, alpha in memory order, so that read as one
// little-endian integer (`hex`) red is the lowest byte and alpha the highest.
struct tag_gl_color {
    std::uint8_t r = 0xFF;
    std::uint8_t g = 0xFF;
    std::uint8_t b = 0xFF;
    std::uint8_t a = 0xFF;

    std::uint32_t hex() const;
    static tag_gl_color fromHex(std::uint32_t hex);
    bool operator==(const tag_gl_color&) const = default;
};

// The colour of a script value: "#rgb", "#rrggbb", "rgb(r,g,b)", "rgba(r,g,b,a)" or one of the
// sixteen basic keywords (exact case); anything else is opaque white. Components are read
// digit by digit, each kept modulo 256, as games written for the canvas expect.
tag_gl_color JSValueToColor(JSContextRef ctx, JSValueRef value);

// A script number as a colour byte: its integer part (NaN gives 0), clamped to 0..255.
std::uint8_t colorByte(double number);
