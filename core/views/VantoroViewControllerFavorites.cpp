// The companion browser's favourites: adding the page shown, saving the list, editing a
// favourite's title and offering bookmarks for deletion.
#include "core/views/VantoroViewController.h"

#include "core/bridge/VantoroWebView.h"
#include "core/companion/BookmarkConfig.h"
#include "core/companion/BookmarkSaving.h"
#include "core/companion/CompanionHost.h"
#include "core/config/AppCache.h"
#include "core/views/CompanionShell.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cctype>

using namespace platform::ui;

namespace {

constexpr int kFavoriteSide = 104;
// A 4-pixel margin on each side of the page picture: 4 + 96 + 4 = 104, the favourite's side.
constexpr PixelRect kPagePictureBox{4, 4, 96, 96};
// How long the delete buttons stay visible after a long press before they hide again.
constexpr double kDeleteButtonsSeconds = 14;
constexpr double kEditSlideSeconds = 0.3;
constexpr double kRowHeight = 123;
// The index of "YES" in the button list that canDeleteApp passes to the alert.
constexpr int kYesButton = 0;

// An IPv4 host ends in a number; an IPv6 host holds colons.
bool isIpAddress(const std::string& host) {
    const std::string last = host.substr(host.rfind('.') + 1);
    const bool numeric = !last.empty() && std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c); });
    return numeric || host.find(':') != std::string::npos;
}

// A bookmark the user may delete: a favourite, or an installed application not featured, and
// neither while its package downloads or installs.
bool isDeletable(const Bookmark& bookmark) {
    // A favourite stays deletable even when it is also installed and featured; a download in
    // progress blocks every case.
    return !bookmark.isDownloading && (bookmark.isUserFav || (bookmark.isInstalled && !bookmark.isFeatured));
}

}  // namespace

// --- favourites

std::string VantoroViewController::favoriteName(const std::string& address) {
    // An address that does not parse gives an empty host, and an empty host comes back as the
    // name.
    const auto url = platform::Url::parse(address);
    const std::string host = url ? url->host : std::string();
    if (isIpAddress(host)) return host;
    const auto last = host.rfind('.');
    // A dot at position 0 returns the host here, before last - 1 could wrap below zero.
    if (last == std::string::npos || last == 0) return host;
    const auto beforeLast = host.rfind('.', last - 1);
    return beforeLast == std::string::npos ? host : host.substr(beforeLast + 1);
}

std::string VantoroViewController::getFavImage(const Image& snapshot) {
    // An empty snapshot yields an empty string, and the favourite then has no picture.
    if (snapshot.empty()) return {};
    Image picture(kFavoriteSide, kFavoriteSide);
    const Image shadow = Image::read(shellPicture("96x96_shadow.png"));
    // The shadow fills the whole canvas first, so the page picture drawn next lies on top of it.
    picture.draw(shadow, {0, 0, kFavoriteSide, kFavoriteSide});
    picture.draw(snapshot, kPagePictureBox);
    return picture.encodePng();
}

// A page still loading has no picture worth keeping: the favourite goes without one.
void VantoroViewController::onAddFavorite() {
    // Only a page in the main web view can be added; nothing happens while the home grid is shown.
    if (!shell || !webView || bHomeShown) return;
    // The button lights at once, before the snapshot and the save.
    shell->botFav->setImage(shellPicture("button_favorites_on.png"));
    auto bookmark = std::make_shared<Bookmark>();
    bookmark->url = webView->currentURL();
    bookmark->name = favoriteName(bookmark->url);
    bookmark->isUserFav = true;
    if (webView->isLoading()) {
        addFavorite(bookmark);
        return;
    }
    // The snapshot arrives later through the callback. The controller is held weakly, so a
    // controller destroyed in the meantime drops the favourite. The bookmark is captured by shared
    // pointer and survives until the callback runs.
    webView->snapshot([weak = weak_from_this(), bookmark](Image snapshot) {
        bookmark->uiImage = getFavImage(snapshot);
        if (const auto self = std::static_pointer_cast<VantoroViewController>(weak.lock())) self->addFavorite(bookmark);
    });
}

// The bookmark goes into both the shell's list and the host. Then the whole list is saved and the
// grid redrawn. Without a shell or a host, nothing is added.
void VantoroViewController::addFavorite(const BookmarkPtr& bookmark) {
    CompanionHost* host = companionHost();
    if (!shell || !host) return;
    shell->arAllBookmarks.push_back(bookmark);
    host->addBookmark(bookmark);
    saveAllBookmarks();
    redrawBookmarks();
}

void VantoroViewController::saveAllBookmarks() {
    if (shell) BookmarkSaving::save(shell->arAllBookmarks);
}

// A slot counts from startIndex, the first bookmark the grid shows: with startIndex 12, slot 3 is
// index 15. A negative slot or an index past the end gives null.
BookmarkPtr VantoroViewController::bookmarkInSlot(int slot) const {
    const std::size_t index = static_cast<std::size_t>(shell->startIndex + slot);
    if (slot < 0 || index >= shell->arAllBookmarks.size()) return nullptr;
    return shell->arAllBookmarks[index];
}

bool VantoroViewController::isListed(const BookmarkPtr& bookmark) const {
    const auto& list = shell->arAllBookmarks;
    // Membership is by pointer identity, not by address or name.
    return std::find(list.begin(), list.end(), bookmark) != list.end();
}

// --- the long press

void VantoroViewController::longPressAt(Point point) {
    if (!shell || !bHomeShown) return;
    auto& s = *shell;
    // A press on a picture starts deletion mode and a press on a title starts editing; a press
    // elsewhere does nothing.
    if (visibleViewAt(s.homePics, point)) {
        startBookmarkDelete();
    } else if (const auto title = visibleViewAt(s.homeNames, point)) {
        startLabelEdit(*title);
    }
}

// --- deletion

// The release that ends the press opens nothing.
void VantoroViewController::startBookmarkDelete() {
    if (!shell) return;
    // Clearing the pressed view means the release that ends this press opens no bookmark.
    shell->homeStartView = nullptr;
    const auto weak = std::weak_ptr<VantoroViewController>(std::static_pointer_cast<VantoroViewController>(shared_from_this()));
    // The buttons are set on a later turn of the run loop, after the current touch handling
    // finishes.
    platform::RunLoop::post([weak] {
        const auto self = weak.lock();
        if (!self || !self->shell) return;
        auto& s = *self->shell;
        for (std::size_t slot = 0; slot < s.homeDels.size(); ++slot) {
            const auto bookmark = self->bookmarkInSlot(static_cast<int>(slot));
            // A slot past the end of the list, or one showing a bookmark that may not be deleted,
            // keeps its button hidden.
            s.homeDels[slot]->setHidden(!bookmark || !isDeletable(*bookmark));
        }
        // A new long press cancels the pending hide, so the 14-second period starts over.
        platform::RunLoop::cancel(s.deleteButtonsTimer);
        s.deleteButtonsTimer = platform::RunLoop::after(kDeleteButtonsSeconds, [weak] {
            const auto later = weak.lock();
            if (!later || !later->shell) return;
            // The timer id is reset because this timer has fired and has nothing left to cancel.
            later->shell->deleteButtonsTimer = 0;
            for (const auto& button : later->shell->homeDels) button->setHidden(true);
        });
    });
}

void VantoroViewController::canDeleteApp(const View& deleteButton) {
    if (!shell) return;
    // The button's tag minus kDeleteTag gives its slot in the grid.
    const auto bookmark = bookmarkInSlot(deleteButton.tag() - CompanionShell::kDeleteTag);
    if (!bookmark || !isDeletable(*bookmark)) return;
    // The shell keeps the bookmark so that the prompt's callbacks can find it after the alert
    // closes.
    shell->delBookmark = bookmark;
    const std::string named = bookmark->appname.empty() ? bookmark->name : bookmark->appname;
    AlertView::create("Delete WebApp/Site", "Are you sure you want to delete " + named + "?", &shell->deletePrompt, "",
                      {"YES", "NO"})
        ->show();
}

void CompanionShell::DeletePrompt::clickedButtonAtIndex(AlertView&, int index) {
    CompanionShell* shell = controller.companionShell();
    CompanionHost* host = companionHost();
    // A download may have started while the question was open.
    if (index == kYesButton && shell && shell->delBookmark && isDeletable(*shell->delBookmark) && host) {
        host->deleteApp(shell->delBookmark);
    }
}

// Every answer forgets the bookmark asked about, also a dialog closed without one.
void CompanionShell::DeletePrompt::didDismissWithButtonIndex(AlertView&, int) {
    if (CompanionShell* shell = controller.companionShell()) shell->delBookmark = nullptr;
}

// --- title editing

void VantoroViewController::startLabelEdit(const View& title) {
    // Only one title is edited at a time, and only a user favourite's title can be edited.
    if (!shell || shell->labelBeingEdited) return;
    auto& s = *shell;
    const int slot = title.tag() - CompanionShell::kTitleTag;
    const auto bookmark = bookmarkInSlot(slot);
    if (!bookmark || !bookmark->isUserFav) return;
    for (const auto& button : s.homeDels) button->setHidden(true);
    const auto& label = s.homeNames.at(static_cast<std::size_t>(slot));
    label->setHidden(true);
    auto field = TextField::create(label->frame());
    field->setText(label->text());
    field->setTextColor({0, 0, 0, 1});
    field->setBackgroundColor({1, 1, 1, 1});
    field->setFont(12, true);
    field->setAlignment(TextAlignment::Center);
    field->setReturnKeyTitle("Done");
    field->onReturn = [this](TextField&) { endLabelEdit(); };
    s.homeView->addSubview(field);
    s.labelBeingEdited = label;
    s.textBeingEdited = field;
    s.bookmarkBeingEdited = bookmark;
    field->becomeFirstResponder();
    // On a phone, the grid moves up by row × 123 so the edited row sits at the top. On a tablet,
    // rows 0–2 stay put, and a later row lands in the third row's place: row 4 moves to 2 × 123 −
    // 4 × 123 = −246.
    const int row = slot / s.bookmarkCols;
    if (!tabletLayout) moveGridForEdit(-kRowHeight * row);
    else if (row >= 3) moveGridForEdit(2 * kRowHeight - kRowHeight * row);
}

void VantoroViewController::moveGridForEdit(double y) {
    Rect frame = shell->homeView->frame();
    frame.y = y;
    animateFrame(shell->homeView, frame, kEditSlideSeconds);
}

void VantoroViewController::endLabelEdit() {
    if (!shell || !shell->labelBeingEdited) return;
    auto& s = *shell;
    // The edit state is cleared before any other step, so a second return key press stops at the
    // guard above.
    const auto label = std::exchange(s.labelBeingEdited, nullptr);
    const auto field = std::exchange(s.textBeingEdited, nullptr);
    const auto bookmark = std::exchange(s.bookmarkBeingEdited, nullptr);
    moveGridForEdit(0);
    // A refresh during the edit may have dropped the bookmark; the new title is then discarded and
    // nothing is saved.
    if (isListed(bookmark)) {
        bookmark->name = field->text();
        saveAllBookmarks();
    }
    // The slot may show another bookmark by now.
    label->setHidden(false);
    redrawBookmarks();
    // The field is removed last, after it has given up the keyboard.
    field->resignFirstResponder();
    field->removeFromSuperview();
}
