#pragma once

#include "platform/ui/Transform3D.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

struct Color {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 0;
    bool operator==(const Color&) const = default;
};

// The plain colours of the screens.
inline constexpr Color kClear{0, 0, 0, 0};
inline constexpr Color kBlack{0, 0, 0, 1};
inline constexpr Color kWhite{1, 1, 1, 1};

// Which margins and sizes of a view follow its superview's size when that changes, as
// UIKit's autoresizing flags (flexible width and height together are 18).
enum Autoresizing : unsigned {
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};

// Which toolkit views are made with; one choice for the whole process, made before the
// first view exists. Headless (the default) keeps the tree as plain data.
enum class Backend { Headless, Gtk };
void setBackend(Backend backend);
Backend backend();

class ViewPeer;

// A rectangle in its superview's coordinates with subviews in z-order: index 0 lies at the
// bottom, the last subview on top. A view owns its subviews; the superview link is weak.
class View : public std::enable_shared_from_this<View> {
public:
    static std::shared_ptr<View> create(Rect frame = {});

    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Rect frame() const { return frame_; }
    // A new size also resizes the subviews that have autoresizing flags.
    void setFrame(Rect frame);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // After every setHidden, for views that keep a copy of the state for other threads.
    virtual void hiddenChanged(bool /*hidden*/) {}
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color color);
    // While shown, a plain view that holds input takes every click, scroll and pointer move
    // over it, so nothing beneath it can be used (a view with content keeps its own).
    bool holdsInput() const { return holdsInput_; }
    void setHoldsInput(bool holds);
    // What a screen reader says: the label names the view, the hint describes it.
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label);
    const std::string& accessibilityHint() const { return accessibilityHint_; }
    void setAccessibilityHint(std::string hint);
    // The layer's 3D transform about the view's centre; widgets draw their content through it.
    const Transform3D& transform3D() const { return transform3D_; }
    void setTransform3D(const Transform3D& transform) { transform3D_ = transform; }

    // Adds on top; a view that already has a superview leaves it first.
    void addSubview(const std::shared_ptr<View>& view);
    // Index 0 puts the view below every other subview; an index past the end puts it on top.
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);

    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // This view or the first descendant with the tag, searching depth first; nullptr if none.
    std::shared_ptr<View> viewWithTag(int tag);

    // The toolkit side of the view; nullptr on the headless backend.
    ViewPeer* peer() const { return peer_.get(); }

protected:
    // For subclasses whose toolkit widget is made by themselves (a web view, a label).
    View(Rect frame, std::unique_ptr<ViewPeer> peer);

private:
    void moveSubview(const std::shared_ptr<View>& view, std::size_t index);
    void followSuperviewResize(double oldWidth, double oldHeight, double newWidth, double newHeight);
    void detachSubview(View& view);

    Rect frame_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    int tag_ = 0;
    unsigned autoresizingMask_ = 0;
    bool holdsInput_ = false;
    std::string accessibilityLabel_;
    std::string accessibilityHint_;
    Transform3D transform3D_;
    Color backgroundColor_;
    std::weak_ptr<View> superview_;
    // Declared before the subviews so that the subviews leave this peer before it goes.
    std::unique_ptr<ViewPeer> peer_;
    std::vector<std::shared_ptr<View>> subviews_;
};

}  // namespace platform::ui
