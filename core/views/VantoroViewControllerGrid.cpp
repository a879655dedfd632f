// The companion browser's home grid: its list, its drawing, its touches and its bookmarks.
#include "core/views/VantoroViewController.h"

#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/CompanionHost.h"
#include "core/companion/CompanionScreens.h"
#include "core/views/CompanionShell.h"
#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"

#include <algorithm>
#include <cmath>

using namespace platform::ui;

namespace {

// A swipe must move more than this along the device's length, in either direction, to turn a page
// of the grid or the tab bar; a shorter move changes nothing and returns before any redraw.
constexpr double kSwipeMinimum = 50;
// Seconds a touch on the home grid must last before the timer armed in touchesBegan calls
// longPressAt.
constexpr double kLongPressSeconds = 1;
// refreshBookmarks marks a bookmark as an application only when its config's appType equals this;
// onBookmark runs an installed bookmark as an application unless its appType equals kSiteType.
constexpr const char* kApplicationType = "APP";
constexpr const char* kSiteType = "SITE";

// The icon of an application from its own folder; the names come from the bookmark list,
// so each must be one safe path segment.
std::string merchantPicture(const Bookmark& bookmark) {
    // If either name fails the segment check, the result is empty and redrawSlot falls back to the
    // default thumbnail.
    if (!platform::Files::isSafeSegment(bookmark.appname) || !platform::Files::isSafeSegment(bookmark.relname)) return {};
    const auto path = platform::Paths::documents() / bookmark.appname / bookmark.relname / "merchant.png";
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into false rather than an
    // exception, so the result is empty in that case too.
    return std::filesystem::is_regular_file(path, error) ? path.string() : std::string();
}

}  // namespace

// --- the list

void VantoroViewController::refreshBookmarks() {
    // The list is rebuilt from the host on each call, so each bookmark's isApplication and
    // messages are recomputed here.
    const CompanionHost* host = companionHost();
    if (!shell || !host) return;
    const auto command = pushView ? pushNotificationCommand(*pushView) : nullptr;
    // Without a push view or command the counts are empty, so every bookmark gets 0 messages and
    // redrawSlot hides every bubble.
    const auto counts = command ? command->getCountsPerBookmark() : std::map<std::string, int>();
    auto& s = *shell;
    s.pushCount = 0;
    s.arAllBookmarks.clear();
    for (const auto& bookmark : host->bookmarks()) {
        bookmark->isApplication = bookmark->appconfig && bookmark->appconfig->appType == kApplicationType;
        // redrawBookmarks hides the settings button when no bookmark has push on.
        if (bookmark->hasPushOn) ++s.pushCount;
        const auto count = counts.find(bookmark->appname);
        // Counts are keyed by appname; a bookmark missing from the map gets 0.
        bookmark->messages = count == counts.end() ? 0 : count->second;
        s.arAllBookmarks.push_back(bookmark);
    }
    // A list that shrank leaves no empty page behind: the last page that still holds bookmarks shows.
    const std::size_t lastIndex = s.arAllBookmarks.empty() ? 0 : s.arAllBookmarks.size() - 1;
    // startIndex is only lowered here, never raised; on an empty list lastIndex is 0, so it falls
    // to the start of the first page.
    s.startIndex = std::min(s.startIndex, s.pageStartOf(lastIndex));
    redrawBookmarks();
}

void VantoroViewController::redrawBookmarks() {
    if (!shell) return;
    auto& s = *shell;
    // Hidden first: redrawSlot shows it again only over a downloading bookmark's title.
    s.appInstall->setHidden(true);
    s.botSettings->setHidden(s.pushCount == 0);
    const auto listSize = static_cast<double>(s.arAllBookmarks.size());
    // Pages round up. For example, 10 bookmarks with bookmarkMax 8 give ceil(1.25) = 2 pages; an
    // empty list gives 0.
    s.homePages->setNumberOfPages(static_cast<int>(std::ceil(listSize / s.bookmarkMax)));
    // Integer division: startIndex 8 with bookmarkMax 8 is page 1.
    s.homePages->setCurrentPage(static_cast<int>(s.startIndex / s.bookmarkMax));
    for (std::size_t slot = 0; slot < s.homePics.size(); ++slot) {
        const std::size_t index = s.startIndex + slot;
        // Slots past the end of the list get a null bookmark, which hides their icon, title and
        // bubble.
        redrawSlot(slot, index < s.arAllBookmarks.size() ? s.arAllBookmarks[index] : nullptr);
    }
}

// Expects shell to be set and slot to be valid for homePics, homeNames, homeBubbles and homeDels;
// its only caller, redrawBookmarks, checks shell and bounds slot by homePics.
void VantoroViewController::redrawSlot(std::size_t slot, const BookmarkPtr& bookmark) {
    auto& s = *shell;
    const auto& icon = s.homePics[slot];
    const auto& title = s.homeNames[slot];
    const auto& bubble = s.homeBubbles[slot];
    // Every redraw hides the delete buttons.
    s.homeDels[slot]->setHidden(true);
    icon->setHidden(!bookmark);
    title->setHidden(!bookmark);
    bubble->setHidden(!bookmark || bookmark->messages < 1);
    if (!bookmark) return;

    // The picture is cleared, then one of three sources is chosen: the bookmark's decoded image
    // data, then the merchant picture in its folder, then the default thumbnail.
    icon->setPicture(nullptr);
    if (!bookmark->uiImage.empty()) {
        icon->setPicture(std::make_shared<Image>(Image::decode(bookmark->uiImage, bookmark->name)));
    } else if (const std::string merchant = merchantPicture(*bookmark); !merchant.empty()) {
        icon->setImage(merchant);
    } else {
        icon->setImage(shellPicture("default_thumb.png"));
    }
    // A bookmark still installing is dimmed to 0.66.
    icon->setAlpha(bookmark->isInstalling ? 0.66 : 1.0);
    title->setText(bookmark->name);
    bubble->setTitle(std::to_string(bookmark->messages));
    // A downloading bookmark's title gives way to the progress bar in the same frame; percent 45
    // becomes progress 0.45.
    if (bookmark->isDownloading) {
        s.appInstall->setFrame(title->frame());
        s.appInstall->setProgress(bookmark->percent / 100.0);
        s.appInstall->setHidden(false);
        title->setHidden(true);
    }
}

// --- touches

void VantoroViewController::touchesBegan(Point point, bool inTabBar) {
    // Touches do nothing while bSetShown is set.
    if (!shell || shell->bSetShown) return;
    auto& s = *shell;
    // This touch only ends the editing and records no dragStart, so touchesEnded returns at once
    // unless an earlier start is still stored.
    if (s.topUrlField->isFirstResponder() || s.topSearchField->isFirstResponder()) {
        endFieldEditing();
        return;
    }
    s.dragStart = point;
    // During an install no start icon is recorded, so a tap cannot open a bookmark; the long-press
    // timer is still armed.
    if (!inTabBar && bHomeShown && !s.bInstalling) s.homeStartView = visibleViewAt(s.homePics, point);
    if (!inTabBar && bHomeShown) {
        // Only one long press is pending at a time.
        platform::RunLoop::cancel(s.longPressTimer);
        s.longPressTimer = platform::RunLoop::after(kLongPressSeconds, [weak = weak_from_this(), point] {
            const auto self = std::static_pointer_cast<VantoroViewController>(weak.lock());
            if (!self || !self->shell) return;
            // The id is zeroed before longPressAt so that a later cancel does not refer to the
            // spent timer.
            self->shell->longPressTimer = 0;
            self->longPressAt(point);
        });
    }
    if (inTabBar && s.bTabShown) s.tabStartView = visibleViewAt(s.tabPics, point);
}

// A touch that began while a field was editing only ended the editing: it has no start.
void VantoroViewController::touchesEnded(Point point, bool inTabBar) {
    // A dragStart of {-1, -1} marks a touch with no recorded start.
    if (!shell || shell->bSetShown || shell->dragStart == Point{-1, -1}) return;
    auto& s = *shell;
    // Cancelling and zeroing in one step means a touch that ends within a second never reaches
    // longPressAt.
    platform::RunLoop::cancel(std::exchange(s.longPressTimer, 0));
    if (!inTabBar && s.textBeingEdited && !contains(s.textBeingEdited->frame(), point)) endLabelEdit();
    const Point start = s.dragStart;
    s.dragStart = {-1, -1};
    // Both start views are taken and cleared, so each applies to one touch only.
    const auto icon = std::exchange(s.homeStartView, nullptr);
    const auto picture = std::exchange(s.tabStartView, nullptr);
    const auto weakSelf = std::weak_ptr<VantoroViewController>(std::static_pointer_cast<VantoroViewController>(shared_from_this()));
    // A tap must end inside the frame of the icon it began on; onBookmark is posted to run later,
    // and does nothing if the controller is gone by then.
    if (!inTabBar && icon && contains(icon->frame(), point)) {
        platform::RunLoop::post([weakSelf, icon] {
            if (const auto self = weakSelf.lock()) self->onBookmark(*icon);
        });
        return;
    }
    if (inTabBar && picture && s.bTabShown && contains(picture->frame(), point)) {
        onTab(*picture);
        return;
    }
    // Anything that is not a tap is treated as a swipe.
    swipe(swipeDistance(start, point), inTabBar);
}

// Along the device's length: x in portrait, reversed upside down, y in landscape (reversed
// for landscape left).
double VantoroViewController::swipeDistance(Point from, Point to) const {
    // For example, in portrait a move from x 300 to x 200 gives 100, a forward swipe that passes
    // kSwipeMinimum.
    switch (interfaceOrientation()) {
        case InterfaceOrientationPortraitUpsideDown: return to.x - from.x;
        case InterfaceOrientationLandscapeRight: return from.y - to.y;
        case InterfaceOrientationLandscapeLeft: return to.y - from.y;
        default: return from.x - to.x;
    }
}

void VantoroViewController::swipe(double distance, bool inTabBar) {
    auto& s = *shell;
    if (inTabBar) {
        if (!s.bTabShown) return;
        // The highest first-tab index: with 7 tabs and tabMax 4 it is 3.
        const int last = std::max(0, static_cast<int>(s.arTabs.size() - s.tabMax));
        if (distance > kSwipeMinimum && s.tabIndex + 1 <= last) ++s.tabIndex;
        else if (distance < -kSwipeMinimum && s.tabIndex > 0) --s.tabIndex;
        else return;
        refreshTabs();
        return;
    }
    if (!bHomeShown) return;
    // The grid moves one whole page per swipe. With 10 bookmarks and step 8, startIndex goes from
    // 0 to 8 and no further, because 16 < 10 fails.
    const int step = static_cast<int>(s.bookmarkMax);
    const int size = static_cast<int>(s.arAllBookmarks.size());
    if (distance > kSwipeMinimum && s.startIndex + step < size) s.startIndex += step;
    else if (distance < -kSwipeMinimum && s.startIndex > 0) s.startIndex = std::max(0, s.startIndex - step);
    else return;
    redrawBookmarks();
}

// --- opening bookmarks

void VantoroViewController::onBookmark(const View& icon) {
    if (!shell) return;
    auto& s = *shell;
    endFieldEditing();
    // The icon's tag minus kIconTag is its slot; tag kIconTag + 2 on the page starting at 8 gives
    // index 10. An index past the list does nothing.
    const std::size_t index = static_cast<std::size_t>(icon.tag() - CompanionShell::kIconTag + s.startIndex);
    if (index >= s.arAllBookmarks.size()) return;
    const BookmarkPtr bookmark = s.arAllBookmarks[index];
    const auto& config = bookmark->appconfig;
    // The cases are checked in order. An installed non-site application runs through the screens,
    // and an installed site opens its siteURL with its config. A bookmark installing but not
    // downloading restarts the waiting installs. Anything else opens the bookmark's plain url in a
    // new tab.
    if (bookmark->isInstalled && config && config->appType != kSiteType) {
        if (s.screens) s.screens->onRunApp(bookmark);
    } else if (bookmark->isInstalled && config) {
        if (webView) webView->setConfig(config);
        showWeb(config->siteURL);
        addNewEmptyTab();
    } else if (bookmark->isInstalling && !bookmark->isDownloading) {
        if (CompanionHost* host = companionHost()) host->installWaitingApps();
    } else {
        // A user favourite lights the favourites button before its page opens.
        if (bookmark->isUserFav) s.botFav->setImage(shellPicture("button_favorites_on.png"));
        showWeb(bookmark->url);
        addNewEmptyTab();
    }
}

void VantoroViewController::onPushMessages(const View& bubble) {
    if (!shell) return;
    auto& s = *shell;
    // The bubble's slot comes from its tag; both the slot and the resulting index are
    // bounds-checked before use.
    const std::size_t slot = static_cast<std::size_t>(bubble.tag() - CompanionShell::kBubbleTag);
    const std::size_t index = s.startIndex + slot;
    if (slot >= s.homePics.size() || index >= s.arAllBookmarks.size()) return;
    const BookmarkPtr bookmark = s.arAllBookmarks[index];
    // The bookmark opens first; the push list follows only when the command has automatic notes
    // for that application.
    onBookmark(*s.homePics[slot]);
    const auto command = pushView ? pushNotificationCommand(*pushView) : nullptr;
    if (command && !command->getAutoNotesForApp(bookmark->appname).empty()) showPushList(bookmark, false);
}
