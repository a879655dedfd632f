/*
 * Keeps the view tree and the process-wide backend choice, mirroring each change into the view's
 * optional toolkit peer. Each view owns its subviews by shared_ptr and knows its superview by
 * weak_ptr; insert, move and detach keep subviews_ and the peer's children in the same order. When
 * a view's size changes, each subview follows according to its autoresizing mask through
 * resizeSpan, recursing through setFrame. A view without a peer keeps only its own state.
 */
#include "platform/ui/View.h"

#include "platform/runtime/Log.h"
#include "platform/ui/ViewPeer.h"

#include <algorithm>
#include <atomic>

namespace platform::ui {
namespace {

// Atomic so the choice can be read from any thread; views start headless until setBackend changes
// it.
std::atomic<Backend> currentBackend{Backend::Headless};

struct Span {
    double origin;
    double size;
};

// One axis of the autoresizing rule: the flexible parts among leading margin, size and
// trailing margin share the change in proportion to their lengths (equally when all are 0).
Span resizeSpan(Span span, double oldLength, double newLength, bool flexLeading, bool flexSize, bool flexTrailing) {
    // The parts are the leading margin, the size and the trailing margin. For a parent going from
    // 100 to 200, with origin 10, size 50 and only the margins flexible, total is 10 + 40 = 50;
    // the origin gains 100 · 10 / 50 = 20, and the trailing margin takes the other 80 implicitly.
    const double delta = newLength - oldLength;
    const double parts[3] = {span.origin, span.size, oldLength - span.origin - span.size};
    const bool flexible[3] = {flexLeading, flexSize, flexTrailing};
    double total = 0;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        if (!flexible[i]) continue;
        // Negative parts, from a view sticking out of its parent, count as 0 and take no share.
        total += std::max(0.0, parts[i]);
        ++count;
    }
    if (count == 0 || delta == 0) return span;
    auto share = [&](int i) {
        if (!flexible[i]) return 0.0;
        // When every flexible part is 0, the change is split equally among them.
        return total > 0 ? delta * std::max(0.0, parts[i]) / total : delta / count;
    };
    return {span.origin + share(0), span.size + share(1)};
}

}  // namespace

void setBackend(Backend backend) { currentBackend = backend; }

Backend backend() { return currentBackend; }

std::shared_ptr<View> View::create(Rect frame) { return std::make_shared<View>(frame); }

View::View(Rect frame) : View(frame, makePlainViewPeer()) {}

View::View(Rect frame, std::unique_ptr<ViewPeer> peer) : frame_(frame), peer_(std::move(peer)) {
    // Only the frame is pushed at construction; other properties reach the peer through their
    // setters.
    if (peer_) peer_->setFrame(frame_);
}

View::~View() {
    for (const auto& view : subviews_) {
        // Subviews may outlive this view through other owners, so they lose their link to it, and
        // their peers leave this view's peer.
        view->superview_.reset();
        if (peer_ && view->peer_) peer_->removeChild(*view->peer_);
    }
}

void View::setFrame(Rect frame) {
    const Rect old = frame_;
    frame_ = frame;
    if (peer_) peer_->setFrame(frame_);
    // A move without a size change leaves subviews alone, since their frames are relative to this
    // view.
    if (old.width == frame.width && old.height == frame.height) return;
    for (const auto& view : subviews_) view->followSuperviewResize(old.width, old.height, frame.width, frame.height);
}

void View::followSuperviewResize(double oldWidth, double oldHeight, double newWidth, double newHeight) {
    if (autoresizingMask_ == 0) return;
    const unsigned mask = autoresizingMask_;
    const Span x = resizeSpan({frame_.x, frame_.width}, oldWidth, newWidth, mask & FlexibleLeftMargin,
                              mask & FlexibleWidth, mask & FlexibleRightMargin);
    const Span y = resizeSpan({frame_.y, frame_.height}, oldHeight, newHeight, mask & FlexibleTopMargin,
                              mask & FlexibleHeight, mask & FlexibleBottomMargin);
    // Goes through setFrame, so the change reaches this view's own subviews in turn.
    setFrame({x.origin, y.origin, x.size, y.size});
}

void View::setAccessibilityLabel(std::string label) {
    accessibilityLabel_ = std::move(label);
    if (peer_) peer_->setAccessibility(accessibilityLabel_, accessibilityHint_);
}

void View::setAccessibilityHint(std::string hint) {
    accessibilityHint_ = std::move(hint);
    if (peer_) peer_->setAccessibility(accessibilityLabel_, accessibilityHint_);
}

void View::setHidden(bool hidden) {
    hidden_ = hidden;
    if (peer_) peer_->setHidden(hidden_);
    hiddenChanged(hidden);
}

void View::setAlpha(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    if (peer_) peer_->setAlpha(alpha_);
}

void View::setHoldsInput(bool holds) {
    holdsInput_ = holds;
    if (peer_) peer_->setHoldsInput(holdsInput_);
}

void View::setBackgroundColor(Color color) {
    backgroundColor_ = color;
    if (peer_) peer_->setBackgroundColor(backgroundColor_);
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view) return;
    // Walks up from this view; meeting the view being added means it is this view or one of its
    // ancestors, and adding it would make a cycle.
    for (const View* ancestor = this; ancestor; ancestor = ancestor->superview_.lock().get()) {
        if (ancestor == view.get()) {
            VTLog("View: refusing to make a view a subview of itself or of its own subview");
            return;
        }
    }
    if (view->superview().get() == this) {
        moveSubview(view, index);
        return;
    }
    // Detaches it from any other parent and that parent's peer first; the index is clamped
    // afterwards, so an index past the end appends.
    view->removeFromSuperview();
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = weak_from_this();
    if (peer_ && view->peer_) peer_->placeChild(*view->peer_, index);
}

void View::removeFromSuperview() {
    if (auto parent = superview_.lock()) parent->detachSubview(*this);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    // After moveSubview erases the view's own entry, size - 1 is the end of the list, which puts
    // the view on top.
    if (view && view->superview().get() == this) moveSubview(view, subviews_.size() - 1);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    if (view && view->superview().get() == this) moveSubview(view, 0);
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Searches depth first, checking this view before its subviews, and returns the first match in
    // that order.
    if (tag_ == tag) return weak_from_this().lock();
    for (const auto& view : subviews_) {
        if (auto found = view->viewWithTag(tag)) return found;
    }
    return nullptr;
}

void View::moveSubview(const std::shared_ptr<View>& view, std::size_t index) {
    // Erasing first and clamping afterwards means the index counts positions among the other
    // subviews.
    std::erase(subviews_, view);
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    if (peer_ && view->peer_) peer_->placeChild(*view->peer_, index);
}

void View::detachSubview(View& view) {
    auto found = std::find_if(subviews_.begin(), subviews_.end(),
                              [&](const auto& candidate) { return candidate.get() == &view; });
    if (found == subviews_.end()) return;
    // Keeps the view alive until its widget has left ours.
    const std::shared_ptr<View> keep = *found;
    subviews_.erase(found);
    view.superview_.reset();
    if (peer_ && view.peer_) peer_->removeChild(*view.peer_);
}

}  // namespace platform::ui
