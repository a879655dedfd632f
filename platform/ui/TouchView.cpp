#include "platform/ui/TouchView.h"

namespace platform::ui {

std::shared_ptr<TouchView> TouchView::create(Rect frame) { return std::make_shared<TouchView>(frame); }

// The peer belongs to the view, so the handler never outlives what it points at.
TouchView::TouchView(Rect frame)
    : View(frame, makeTouchViewPeer([this](TouchPhase phase, double x, double y) { touch(phase, x, y); })) {}

void TouchView::touch(TouchPhase phase, double x, double y) {
    if (onTouch) onTouch(phase, x, y);
}

}  // namespace platform::ui
