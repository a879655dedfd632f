#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// The phone's banner for a push message that arrives while the application is in the
// background: a desktop notification (libnotify) with the application's name as title. A
// click on it runs onClick on the main thread. The headless backend only records the texts.
void showPushBanner(const std::string& title, const std::string& text, std::function<void()> onClick);

// The texts shown headless so far, oldest first.
std::vector<std::string> shownPushBanners();
void resetPushBannersForTests();

}  // namespace platform::ui
