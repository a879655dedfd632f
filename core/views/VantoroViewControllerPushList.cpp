// The companion browser's push message list, as the master view presents it.
#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/Bookmark.h"
#include "core/views/VantoroPushViewController.h"
#include "core/views/VantoroViewController.h"

// The list gets its own copy of config before the pointer is moved into pushConfig at the end;
// moving first would hand the list an empty pointer.
void VantoroViewController::showPushViewer(std::shared_ptr<AppConfig> config,
                                           const std::shared_ptr<PushNotificationCommand>& note) {
    auto list = std::make_shared<VantoroPushViewController>();
    list->config = config;
    list->notification = note;
    presentModalViewController(list, true);
    bPushShowing = true;
    pushConfig = std::move(config);
    pushNote = note;
}

std::shared_ptr<VantoroPushViewController> VantoroViewController::shownPushList() const {
    // Null when nothing is presented modally or the presented controller is of another kind, so
    // isPushListShown reports only a push list.
    return std::dynamic_pointer_cast<VantoroPushViewController>(modalViewController());
}

bool VantoroViewController::isPushListShown() const { return shownPushList() != nullptr; }

bool VantoroViewController::showPushList(BookmarkPtr bookmark, bool loading) {
    // No bookmark, no app config or no push view leaves command null, and nothing is presented.
    const auto command = bookmark && bookmark->appconfig && pushView ? pushNotificationCommand(*pushView) : nullptr;
    if (!command) return false;
    showPushViewer(bookmark->appconfig, command);
    // A list already presented keeps its place: the new one may not be shown.
    if (const auto list = loading ? shownPushList() : nullptr) {
        list->bLoading = true;
        list->reload();
    }
    return true;
}

void VantoroViewController::reloadPushList() {
    if (const auto list = shownPushList()) list->reload();
}

void VantoroViewController::dismissPushList() {
    // Dismisses only a presented push list, yet bPushShowing is cleared either way.
    if (isPushListShown()) dismissModalViewController(true);
    bPushShowing = false;
}
