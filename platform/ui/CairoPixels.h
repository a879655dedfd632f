#pragma once

#include "platform/ui/Image.h"

#include <cairo.h>

#include <cstdint>

namespace platform::ui {

// The pixels of an ARGB32 image surface as RGBA bytes (still premultiplied), top row first,
// width x height x 4 bytes into rgba: cairo keeps native-endian ARGB words, GL takes bytes.
void copyRgba(cairo_surface_t* surface, std::uint8_t* rgba);
// The same for rowCount rows from firstRow. rgba may be where those rows lie in the surface
// (their words become bytes in place); the surface is then not drawable there until cleared.
void copyRgba(cairo_surface_t* surface, std::uint8_t* rgba, int firstRow, int rowCount);
// A picture of an ARGB32 image surface's pixels.
Image imageOfSurface(cairo_surface_t* surface);

}  // namespace platform::ui
