/*
 * Keeps the one registered factory behind a mutex.
 */
#include "core/views/CanvasHostView.h"

#include <mutex>
#include <utility>

namespace {

std::mutex factoryMutex;
CanvasHostView::Factory factory;

}  // namespace

void CanvasHostView::setFactory(Factory newFactory) {
    std::lock_guard lock(factoryMutex);
    factory = std::move(newFactory);
}

std::shared_ptr<CanvasHostView> CanvasHostView::make(const std::shared_ptr<platform::ui::View>& parent,
                                                     platform::ui::Rect frame, bool landscape) {
    Factory current;
    {
        std::lock_guard lock(factoryMutex);
        // make copies the factory under the lock and calls the copy after releasing it, so a
        // factory that calls setFactory or make does not deadlock.
        current = factory;
    }
    return current ? current(parent, frame, landscape) : nullptr;
}
