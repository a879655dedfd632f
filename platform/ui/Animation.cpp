/*
 * Keeps one repeating run-loop timer per view in a static map keyed by the view's address.
 * animateFrame cancels any timer already there, then ticks 30 times a second, placing the view on
 * a straight-line blend of its start and target frames by the share of time gone. The timer holds
 * the view weakly, so a destroyed view ends its animation without the completion. isAnimatingFrame
 * reads the same map.
 */
#include "platform/ui/Animation.h"

#include "platform/runtime/RunLoop.h"

#include <algorithm>
#include <map>

namespace platform::ui {
namespace {

// The running frame animation of each view (main thread only).
std::map<const View*, RunLoop::TimerId>& runningAnimations() {
    static std::map<const View*, RunLoop::TimerId> animations;
    return animations;
}

// Linear blend: from 10 to 30 at fraction 0.25 gives 10 + 20 * 0.25 = 15.
double between(double from, double to, double fraction) { return from + (to - from) * fraction; }

Rect between(const Rect& from, const Rect& to, double fraction) {
    return {between(from.x, to.x, fraction), between(from.y, to.y, fraction), between(from.width, to.width, fraction),
            between(from.height, to.height, fraction)};
}

void stopAnimation(const View& view) {
    auto& animations = runningAnimations();
    if (const auto found = animations.find(&view); found != animations.end()) {
        RunLoop::cancel(found->second);
        animations.erase(found);
    }
}

}  // namespace

void animateFrame(const std::shared_ptr<View>& view, Rect to, double seconds, std::function<void()> completion) {
    // Cancelling first removes the replaced animation's timer, so its completion can no longer
    // run.
    stopAnimation(*view);
    // A zero or negative duration jumps straight to `to` and runs the completion at once, leaving
    // no map entry.
    if (seconds <= 0) {
        view->setFrame(to);
        if (completion) completion();
        return;
    }
    const Rect from = view->frame();
    const double start = RunLoop::now();
    const View* key = view.get();
    runningAnimations()[key] =
        RunLoop::every(1.0 / 30, [weak = std::weak_ptr<View>(view), key, from, to, start, seconds, completion] {
            const auto moved = weak.lock();
            // Clamped at 1: with seconds 0.5, a tick 0.6 s after start gives 1.0, so the last
            // frame lands exactly on `to`.
            const double fraction = std::min(1.0, (RunLoop::now() - start) / seconds);
            if (moved) moved->setFrame(between(from, to, fraction));
            if (moved && fraction < 1) return;
            // Reached when the time is up or the view is gone; the entry is dropped so
            // isAnimatingFrame turns false, and the completion runs only for a view that still
            // exists.
            RunLoop::cancel(runningAnimations()[key]);
            runningAnimations().erase(key);
            if (moved && completion) completion();
        });
}

bool isAnimatingFrame(const View& view) { return runningAnimations().contains(&view); }

}  // namespace platform::ui
