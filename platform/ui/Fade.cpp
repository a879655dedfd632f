/*
 * Fades a view's alpha with a repeating run-loop timer at 30 ticks a second, keeping at most one
 * running fade per view in a map keyed by the view's address. fadeIn and fadeOut choose the start
 * alpha and the end state, and fade() cancels any earlier fade of the same view first. isFadingOut
 * reads the direction stored with the timer.
 */
#include "platform/ui/Fade.h"

#include "platform/runtime/RunLoop.h"

#include <algorithm>
#include <map>

namespace platform::ui {
namespace {

// The timer to cancel, and whether alpha is falling (read by isFadingOut).
struct RunningFade {
    RunLoop::TimerId timer;
    bool out;
};

// The running fade of each view (main thread only).
std::map<const View*, RunningFade>& runningFades() {
    static std::map<const View*, RunningFade> fades;
    return fades;
}

void stopFade(const View* view) {
    auto& fades = runningFades();
    if (const auto found = fades.find(view); found != fades.end()) {
        RunLoop::cancel(found->second.timer);
        fades.erase(found);
    }
}

// Takes the alpha from `from` to `to`; the end is what the view looks like once it is over.
void fade(const std::shared_ptr<View>& view, double from, double to, double seconds, void (*end)(View&)) {
    stopFade(view.get());
    // With no duration there is no timer: the view takes its end state at once.
    if (seconds <= 0) {
        end(*view);
        return;
    }
    view->setAlpha(from);
    const double start = RunLoop::now();
    const View* key = view.get();
    runningFades()[key] = {RunLoop::every(1.0 / 30,
                                          [weak = std::weak_ptr<View>(view), key, from, to, start, seconds, end] {
                                              const auto faded = weak.lock();
                                              // Example: 0.15 s into a 0.3 s fade from 1 to 0
                                              // gives fraction 0.5 and alpha 0.5; the clamp keeps
                                              // a late tick from overshooting.
                                              const double fraction = std::min(1.0, (RunLoop::now() - start) / seconds);
                                              if (faded && fraction < 1) {
                                                  faded->setAlpha(from + (to - from) * fraction);
                                                  return;
                                              }
                                              // Erased before end runs, so end sees the view as no
                                              // longer fading.
                                              stopFade(key);
                                              if (faded) end(*faded);
                                          }),
                           to < from};
}

void shownWhole(View& view) { view.setAlpha(1); }

void hiddenWhole(View& view) {
    view.setHidden(true);
    view.setAlpha(1);
}

}  // namespace

void fadeIn(const std::shared_ptr<View>& view, double seconds) {
    view->setHidden(false);
    fade(view, 0, 1, seconds, shownWhole);
}

void fadeOut(const std::shared_ptr<View>& view, double seconds) {
    if (view->isHidden()) return;
    // Starts from the current alpha, so a fade-out that interrupts a fade-in continues from where
    // it stands.
    fade(view, view->alpha(), 0, seconds, hiddenWhole);
}

bool isFadingOut(const View& view) {
    const auto found = runningFades().find(&view);
    return found != runningFades().end() && found->second.out;
}

}  // namespace platform::ui
