#pragma once

#include "platform/ui/View.h"

#include <memory>

namespace platform::ui {

// The phone's cross-fade of the whole window, done here as an alpha fade of the one view that
// appears or goes, on the run loop's clock. A new fade of a view replaces its running one.

// Shows the view and raises its alpha from 0 to 1 over `seconds`.
void fadeIn(const std::shared_ptr<View>& view, double seconds);

// Lowers the view's alpha to 0 over `seconds`, then hides it with its alpha back at 1, so that
// showing it again shows it whole.
void fadeOut(const std::shared_ptr<View>& view, double seconds);

// Whether the view is fading out: as good as hidden, though still on the screen.
bool isFadingOut(const View& view);

}  // namespace platform::ui
