#pragma once

#include "platform/ui/View.h"

namespace platform::ui {

// The bar across the top of the container's own screens (titles, "Done", "Cancel").
inline constexpr double kNavigationBarHeight = 44;
inline constexpr Color kNavigationBarColor{0.85, 0.87, 0.9, 1};

}  // namespace platform::ui
