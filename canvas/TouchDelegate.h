#pragma once

#include <vector>

// A finger on the canvas, in the host view's points.
struct Touch {
    double x = 0;
    double y = 0;
};

// Whoever takes the canvas's touches (the touch-input object scripts construct).
class TouchDelegate {
public:
    virtual ~TouchDelegate() = default;
    virtual void touchesBegan(const std::vector<Touch>& touches) = 0;
    virtual void touchesEnded(const std::vector<Touch>& touches) = 0;
    virtual void touchesMoved(const std::vector<Touch>& touches) = 0;
};
