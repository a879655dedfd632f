#pragma once

#include "platform/ui/View.h"

#include <functional>
#include <memory>

namespace platform::ui {

// Moves the view from its frame to `to` over `seconds` on the run loop's clock; the completion
// runs once the view stands at `to`. A new animation of the same view's frame replaces the
// running one, whose completion then never runs (the view is on its way elsewhere).
void animateFrame(const std::shared_ptr<View>& view, Rect to, double seconds, std::function<void()> completion = {});

// Whether a frame animation of the view is running.
bool isAnimatingFrame(const View& view);

}  // namespace platform::ui
