#pragma once

#include "platform/ui/View.h"
#include "platform/ui/ViewPeer.h"

#include <memory>

namespace platform::ui {

// A plain view that takes the touches no view above it takes first; on the desktop, the mouse
// pressed, dragged and released over it. Points are in the view's own coordinates.
class TouchView : public View {
public:
    static std::shared_ptr<TouchView> create(Rect frame = {});
    explicit TouchView(Rect frame = {});

    // Hears every touch; may be empty.
    TouchHandler onTouch;

    // A touch on the view, as the toolkit reports it; tests hand touches in here themselves.
    void touch(TouchPhase phase, double x, double y);
};

}  // namespace platform::ui
