#pragma once

#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace platform::ui {

// The bar across the top of the container's own screens (titles, "Done", "Cancel").
inline constexpr double kNavigationBarHeight = 44;
inline constexpr Color kNavigationBarColor{0.85, 0.87, 0.9, 1};

// A bar as wide as the screen with the title centred, leaving a quarter of its width at either
// side for a button; it keeps the screen's width.
std::shared_ptr<View> makeNavigationBar(double width, const std::string& title);

}  // namespace platform::ui
