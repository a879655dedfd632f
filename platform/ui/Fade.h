#pragma once

#include "platform/ui/View.h"

#include <memory>

namespace platform::ui {

// Shows the view and raises its alpha from 0 to 1 over `seconds` on the run loop's clock: the
// phone's cross-fade of the whole window, done here as an alpha fade of the view that appears.
void fadeIn(const std::shared_ptr<View>& view, double seconds);

}  // namespace platform::ui
