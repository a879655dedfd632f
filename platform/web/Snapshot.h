#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <string>

namespace platform::ui {

// Draws the view and its visible subviews into a PNG of the view's size, from the tree's
// own state (web views as a labelled placeholder), so a test can look at a headless screen.
// False when the file cannot be written.
bool renderToPNG(const View& view, const std::string& path);
// The same drawing as a picture in memory.
Image renderToImage(const View& view);

}  // namespace platform::ui
