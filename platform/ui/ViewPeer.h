#pragma once

#include "platform/ui/View.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

// What a toolkit backend does for one view. The view keeps the state; the peer mirrors
// each change onto its widget.
class ViewPeer {
public:
    virtual ~ViewPeer() = default;
    virtual void setFrame(const Rect& frame) = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual void setBackgroundColor(const Color& color) = 0;
    virtual void setHoldsInput(bool holds) = 0;
    virtual void setAccessibility(const std::string& name, const std::string& description) = 0;
    // Places the child's widget at position index of this peer's z-order (0 = bottom);
    // a child already placed here only moves.
    virtual void placeChild(ViewPeer& child, std::size_t index) = 0;
    virtual void removeChild(ViewPeer& child) = 0;
};

// The peer for a plain view on the current backend: nullptr when headless.
std::unique_ptr<ViewPeer> makePlainViewPeer();

// A finger on a view that takes touches, at a point of the view. The desktop has one: the
// mouse while its first button is held.
enum class TouchPhase { Began, Moved, Ended };
using TouchHandler = std::function<void(TouchPhase phase, double x, double y)>;

// The peer for a view that takes touches where no visible view above it takes the pointer
// first; nullptr when headless (tests hand touches to the view themselves).
std::unique_ptr<ViewPeer> makeTouchViewPeer(TouchHandler handler);

}  // namespace platform::ui
