// The companion browser's push settings page: a switch for each installed application.
#include "core/views/VantoroViewController.h"

#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/CompanionHost.h"
#include "core/views/CompanionShell.h"
#include "platform/runtime/Log.h"

#include <optional>

using namespace platform::ui;

namespace {

constexpr double kSettingsRowHeight = 40;

}  // namespace

void VantoroViewController::onSettings() {
    if (!shell) return;
    auto& s = *shell;
    if (s.bSetShown) {
        hideSettings();
        return;
    }
    hideTabs();
    makeSettings();
    s.settingsView->setHidden(false);
    s.settingsHeader->setHidden(false);
    s.bSetShown = true;
    s.botSettings->setImage(shellPicture(s.setOnImage));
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
    std::size_t row = 0;
    for (std::size_t index = 0; index < s.arAllBookmarks.size(); ++index) {
        const Bookmark& bookmark = *s.arAllBookmarks[index];
        if (!bookmark.isInstalled) continue;
        const bool reused = row < s.settingsBkgs.size();
        if (!reused) addSettingsRow();
        const std::string applicationName = bookmark.appconfig ? bookmark.appconfig->appName : bookmark.name;
        s.settingsBkgs[row]->setHidden(false);
        s.settingsNames[row]->setHidden(false);
        s.settingsNames[row]->setText(reused ? applicationName : bookmark.name);
        s.settingsSwitches[row]->setHidden(false);
        s.settingsSwitches[row]->setTag(static_cast<int>(index));
        s.settingsSwitches[row]->setOn(bookmark.hasPushOn);
        ++row;
    }
    for (std::size_t beyond = row; beyond < s.settingsBkgs.size(); ++beyond) {
        s.settingsBkgs[beyond]->setHidden(true);
        s.settingsNames[beyond]->setHidden(true);
        s.settingsSwitches[beyond]->setHidden(true);
    }
    const double rows = static_cast<double>(row);
    const double height = rows > s.bookmarkMax ? kSettingsRowHeight * rows : (tabletLayout ? 910 : 367);
    s.settingsScrollView->setContentSize({s.settingsScrollView->frame().width, height});
}

void VantoroViewController::onPushSwitch(const Switch& toggle) {
    const CompanionHost* host = companionHost();
    if (!shell || !host) return;
    const std::size_t index = static_cast<std::size_t>(toggle.tag());
    if (index >= shell->arAllBookmarks.size()) return;
    Bookmark& bookmark = *shell->arAllBookmarks[index];
    const auto command = pushView ? pushNotificationCommand(*pushView) : nullptr;
    if (toggle.isOn()) {
        bookmark.hasPushOn = true;
        const std::string token = host->deviceToken();
        if (command) command->registerDevice(token.empty() ? std::nullopt : std::optional(token), false, bookmark.appname);
    } else {
        bookmark.hasPushOn = false;
        bookmark.messages = 0;
        if (command) command->deletePushUser(Arguments({bookmark.appname}), {});
        redrawBookmarks();
    }
    saveAllBookmarks();
}
