/*
 * Logs each accessibility notification and keeps it in a process-wide list that tests read and
 * clear.
 */
#include "platform/ui/Accessibility.h"

#include "platform/runtime/Log.h"

namespace platform::ui {
namespace {

std::vector<AccessibilityPost>& posted() {
    static std::vector<AccessibilityPost> posts;
    return posts;
}

// A value outside the enum is described as an empty string.
const char* describe(AccessibilityNotification notification) {
    switch (notification) {
    case AccessibilityNotification::ScreenChanged: return "screen changed";
    case AccessibilityNotification::LayoutChanged: return "layout changed";
    case AccessibilityNotification::Announcement: return "announcement";
    }
    return "";
}

}  // namespace

void postAccessibilityNotification(AccessibilityNotification notification, const std::string& text) {
    VTLog("accessibility: %s %s", describe(notification), text.c_str());
    // Posts are kept until clearAccessibilityNotifications is called, so the list grows with each
    // post.
    posted().push_back({notification, text});
}

const std::vector<AccessibilityPost>& postedAccessibilityNotifications() { return posted(); }

void clearAccessibilityNotifications() { posted().clear(); }

}  // namespace platform::ui
