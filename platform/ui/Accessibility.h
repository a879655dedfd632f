#pragma once

#include <string>
#include <vector>

namespace platform::ui {

// What a screen tells a screen reader. Debian 12's ATK has no announcement call, so every
// announcement goes through here: it is logged, and kept for tests to read.
enum class AccessibilityNotification { ScreenChanged, LayoutChanged, Announcement };

struct AccessibilityPost {
    AccessibilityNotification notification;
    std::string text;  // what an announcement says

    bool operator==(const AccessibilityPost&) const = default;
};

void postAccessibilityNotification(AccessibilityNotification notification, const std::string& text = "");
// Everything posted since the last clear, oldest first. Main thread.
const std::vector<AccessibilityPost>& postedAccessibilityNotifications();
void clearAccessibilityNotifications();

}  // namespace platform::ui
