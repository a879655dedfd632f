// The companion browser's push settings page: a switch for each installed application.
#include "core/views/VantoroViewController.h"

#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/CompanionHost.h"
#include "core/views/CompanionShell.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"

#include <algorithm>

using namespace platform::ui;

namespace {

// Each row is this high, so row n starts at 40 times n, row 3 at 120.
constexpr double kSettingsRowHeight = 40;

}  // namespace

void VantoroViewController::onSettings() {
    if (!shell) return;
    auto& s = *shell;
    // The settings button toggles the page.
    if (s.bSetShown) {
        hideSettings();
        return;
    }
    // The tab bar is closed and the rows are rebuilt for the current bookmarks on every showing.
    hideTabs();
    makeSettings();
    s.settingsView->setHidden(false);
    s.settingsHeader->setHidden(false);
    s.bSetShown = true;
    s.botSettings->setImage(shellPicture(s.setOnImage));
    // The home button looks off while settings show; hideSettings turns it back on only if
    // bHomeShown.
    s.botHome->setImage(shellPicture(s.orvineOffImage));
}

void VantoroViewController::hideSettings() {
    if (!shell) return;
    auto& s = *shell;
    s.settingsView->setHidden(true);
    s.bSetShown = false;
    s.botSettings->setImage(shellPicture(s.setOffImage));
    if (bHomeShown) s.botHome->setImage(shellPicture(s.orvineOnImage));
}

// Appends one row below the existing ones; the background, name and switch vectors grow together,
// so one index names a row in all three.
void VantoroViewController::addSettingsRow() {
    auto& s = *shell;
    const double width = s.settingsScrollView->frame().width;
    const double y = kSettingsRowHeight * static_cast<double>(s.settingsBkgs.size());
    auto background = ImageView::create({0, y, width, kSettingsRowHeight});
    background->setImage(shellPicture("push_stretcher.png"));
    background->setContentMode(ContentMode::ScaleToFill);
    s.settingsScrollView->addSubview(background);
    s.settingsBkgs.push_back(background);
    auto name = Label::create({5, y + 6, width - 105, 30});
    name->setFont(16, true);
    name->setTextColor({1, 1, 1, 1});
    name->setBackgroundColor({0, 0, 0, 0});
    s.settingsScrollView->addSubview(name);
    s.settingsNames.push_back(name);
    auto toggle = Switch::create({width - 100, y + 6, 90, 30});
    // The switch is held weakly because the action is stored on the switch itself; the controller
    // is captured as a raw pointer.
    toggle->addAction(ControlEvent::ValueChanged, [this, weak = std::weak_ptr<Switch>(toggle)] {
        if (const auto flipped = weak.lock()) onPushSwitch(*flipped);
    });
    s.settingsScrollView->addSubview(toggle);
    s.settingsSwitches.push_back(toggle);
}

// Rows are made once and reused. Every showing sets a row's switch to the bookmark the row
// shows now: the list may have changed since the row was made.
void VantoroViewController::makeSettings() {
    if (!shell) return;
    auto& s = *shell;
    s.settingsBookmarks.clear();
    for (const auto& bookmark : s.arAllBookmarks) {
        if (!bookmark->isInstalled) continue;
        // A row's index is the count of installed bookmarks listed so far, the same index into
        // settingsBookmarks and the row vectors.
        const std::size_t row = s.settingsBookmarks.size();
        const bool reused = row < s.settingsBkgs.size();
        if (!reused) addSettingsRow();
        const std::string applicationName = bookmark->appconfig ? bookmark->appconfig->appName : bookmark->name;
        s.settingsBkgs[row]->setHidden(false);
        s.settingsNames[row]->setHidden(false);
        s.settingsNames[row]->setText(reused ? applicationName : bookmark->name);
        s.settingsSwitches[row]->setHidden(false);
        // The tag carries the row index back to onPushSwitch.
        s.settingsSwitches[row]->setTag(static_cast<int>(row));
        s.settingsSwitches[row]->setOn(bookmark->hasPushOn);
        s.settingsBookmarks.push_back(bookmark);
    }
    const std::size_t rows = s.settingsBookmarks.size();
    // Rows left from a longer earlier list are hidden, not removed.
    for (std::size_t beyond = rows; beyond < s.settingsBkgs.size(); ++beyond) {
        s.settingsBkgs[beyond]->setHidden(true);
        s.settingsNames[beyond]->setHidden(true);
        s.settingsSwitches[beyond]->setHidden(true);
    }
    // Past bookmarkMax rows the content is as tall as the rows; otherwise it takes a fixed height.
    // On a phone, where bookmarkMax is 9, 12 rows give 480 and 5 rows give 367.
    const double height = static_cast<double>(rows) > s.bookmarkMax ? kSettingsRowHeight * static_cast<double>(rows)
                                                                    : (tabletLayout ? 910 : 367);
    s.settingsScrollView->setContentSize({s.settingsScrollView->frame().width, height});
}

// The switch shows its new state at once; the push service answers on a worker thread, and a
// refusal puts the old state back.
void VantoroViewController::onPushSwitch(const Switch& toggle) {
    const CompanionHost* host = companionHost();
    if (!shell || !host) return;
    // The tag gives the row; a tag past the listed bookmarks yields no bookmark and nothing
    // happens.
    const auto row = static_cast<std::size_t>(toggle.tag());
    const auto bookmark = row < shell->settingsBookmarks.size() ? shell->settingsBookmarks[row] : nullptr;
    if (!bookmark || !isListed(bookmark)) return;
    const bool on = toggle.isOn();
    // The bookmark is changed and saved before the service is asked.
    setPushOn(*bookmark, on);
    const auto command = pushView ? pushNotificationCommand(*pushView) : nullptr;
    const std::string token = host->deviceToken();
    // Without a token the next start's bookmark worker registers it.
    if (!command || (on && token.empty())) return;
    const auto weak = std::weak_ptr<VantoroViewController>(std::static_pointer_cast<VantoroViewController>(shared_from_this()));
    // The worker gets copies of the command, the bookmark's pointer, its app name and the token;
    // it returns to the run loop only when the service refuses.
    platform::Threads::detach(
        [weak, command, bookmark, app = bookmark->appname, on, token] {
            const bool agreed = on ? command->registerDeviceForApp(token, app) : command->deletePushUserForApp(app);
            if (agreed) return;
            platform::RunLoop::post([weak, bookmark, on] {
                // The old state is the opposite of the one requested.
                if (const auto self = weak.lock()) self->refusePushSwitch(bookmark, !on);
            });
        },
        "pushSwitch");
}

void VantoroViewController::setPushOn(Bookmark& bookmark, bool on) {
    bookmark.hasPushOn = on;
    // Turning push off clears the bookmark's message count.
    if (!on) bookmark.messages = 0;
    redrawBookmarks();
    saveAllBookmarks();
}

void VantoroViewController::refusePushSwitch(const BookmarkPtr& bookmark, bool formerState) {
    if (!shell || !isListed(bookmark)) return;
    VTLog("onPushSwitch: the push service refused; \"%s\" keeps push %s", bookmark->name.c_str(),
          formerState ? "on" : "off");
    setPushOn(*bookmark, formerState);
    const auto& rows = shell->settingsBookmarks;
    // The bookmark's row is looked up again, since the rows may have been rebuilt while the worker
    // ran; a bookmark missing from the rows keeps its restored state with no switch to update.
    const auto row = std::find(rows.begin(), rows.end(), bookmark);
    if (row != rows.end()) shell->settingsSwitches[static_cast<std::size_t>(row - rows.begin())]->setOn(formerState);
}
