/*
 * Finds the drawn part of a canvas: each side's power-of-two storage is capped at GL's largest
 * texture side, then the longer one is halved until the area fits kMaxCanvasPixels.
 */
#include "canvas/Canvas/CanvasSize.h"

#include "platform/gl/Api.h"
#include "platform/ui/Image.h"

#include <algorithm>

CanvasSize storedCanvasSize(int width, int height) {
    const std::int64_t largest = std::max(1, platform::gl::api().maxTextureSize());
    std::int64_t across = std::min(platform::ui::Image::nextPowerOfTwo(width), largest);
    std::int64_t down = std::min(platform::ui::Image::nextPowerOfTwo(height), largest);
    while (across * down > kMaxCanvasPixels) (across >= down ? across : down) /= 2;
    return {int(std::min<std::int64_t>(width, across)), int(std::min<std::int64_t>(height, down))};
}
