#pragma once

#include "core/bridge/VantoroWebView.h"
#include "platform/runtime/Notifications.h"
#include "testkit/GtkTestSupport.h"

namespace testkit {

// Counts the pages that the container's web views finish loading from its making on, so a case
// can act once a load has ended instead of racing it: a load's end resets page state (the busy
// sign, the page's injected set-up).
class PageLoads {
public:
    PageLoads() {
        platform::Notifications::center().observe(VantoroWebView::kPageDidLoadNotification, this,
                                                  [this](const auto&) { ++count_; });
    }
    ~PageLoads() { platform::Notifications::center().removeObserver(this); }
    PageLoads(const PageLoads&) = delete;
    PageLoads& operator=(const PageLoads&) = delete;

    // Pumps the main loop until `count` loads have ended; false after the pump's deadline.
    bool waitFor(int count) const {
        return tolbin::test::pumpUntil([&] { return count_ >= count; });
    }

private:
    int count_ = 0;
};

}  // namespace testkit
