#include "platform/ui/Fade.h"

#include "platform/runtime/RunLoop.h"

#include <algorithm>

namespace platform::ui {

void fadeIn(const std::shared_ptr<View>& view, double seconds) {
    view->setHidden(false);
    if (seconds <= 0) {
        view->setAlpha(1);
        return;
    }
    view->setAlpha(0);
    const double start = RunLoop::now();
    auto timer = std::make_shared<RunLoop::TimerId>();
    *timer = RunLoop::every(1.0 / 30, [weak = std::weak_ptr<View>(view), start, seconds, timer] {
        const auto shown = weak.lock();
        const double alpha = std::min(1.0, (RunLoop::now() - start) / seconds);
        if (shown) shown->setAlpha(alpha);
        if (!shown || alpha >= 1) RunLoop::cancel(*timer);
    });
}

}  // namespace platform::ui
