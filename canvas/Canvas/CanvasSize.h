#pragma once

#include <cstdint>

// The largest canvas. A canvas holds a texture, a path bitmap with its texture and, on screen,
// its layer and the frames read from it, all of its size: without a bound a script could make
// one canvas take gigabytes, and every call that first touches such memory seconds. The bound
// is the phone's web engine's (a canvas of at most 5 megapixels), counted as what the storage
// holds, whose sides are powers of two: 2048 x 2048 pixels, 16 MiB a buffer.
inline constexpr std::int64_t kMaxCanvasPixels = std::int64_t(2048) * 2048;

struct CanvasSize {
    int width = 0;
    int height = 0;
};

// The top-left part of a canvas of the size that has storage: its storage sides, the next powers
// of two, stay within the largest side GL holds and together within kMaxCanvasPixels (the longer
// side is halved until they do). What lies past it is not drawn. Sizes within the bound are
// their own part.
CanvasSize storedCanvasSize(int width, int height);
