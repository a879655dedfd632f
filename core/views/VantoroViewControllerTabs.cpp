// The companion browser's pages and tabs: opening addresses, the navigation buttons, the tab
// bar, and the gallery and payments buttons.
#include "core/views/VantoroViewController.h"

#include "core/bridge/VantoroWebView.h"
#include "core/companion/CompanionHost.h"
#include "core/views/CompanionShell.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Launcher.h"

#include <algorithm>
#include <cctype>

using namespace platform::ui;

namespace {

// Used both for sliding tab views in or out and for moving the tab bar to its shown or hidden
// frame.
constexpr double kTabSlideSeconds = 0.4;
// The length of one cycle of the spinner frames that a loading tab's slot plays.
constexpr double kTabSpinnerSeconds = 0.72;
// Put in front of an address that has no web scheme, and also shown in the address field while the
// home grid is up.
constexpr const char* kEmptyAddress = "http://";

bool hasWebScheme(const std::string& address) {
    std::string start = address.substr(0, 8);
    std::transform(start.begin(), start.end(), start.begin(), [](unsigned char c) { return std::tolower(c); });
    return start.starts_with("http://") || start.starts_with("https://");
}

}  // namespace

// --- the current tab

// The controller's web view is the current tab, so the delegate's web view follows it.
void VantoroViewController::setCurrentTab(int index) {
    // curTab is written before the lock is taken. Only the swap of webView happens under
    // webViewMutex_. at() throws on an index outside arTabs.
    shell->curTab = index;
    std::lock_guard lock(webViewMutex_);
    webView = shell->arTabs.at(index);
}

// x = 0 brings the tab into view and x = -width parks it off the left edge; the size always
// matches the bar. With hideAfter, the whole bar is hidden once the slide ends. The completion
// holds the bar weakly, so a pending animation never keeps it alive.
void VantoroViewController::slideTab(const std::shared_ptr<VantoroWebView>& tab, double x, bool hideAfter) {
    const Rect bar = shell->midWebBar->frame();
    std::function<void()> completion;
    if (hideAfter) completion = [bar = std::weak_ptr<View>(shell->midWebBar)] {
        if (const auto shown = bar.lock()) shown->setHidden(true);
    };
    animateFrame(tab, {x, 0, bar.width, bar.height}, kTabSlideSeconds, completion);
}

// Drops focus from both the address and search fields before a tab bar action.
void VantoroViewController::endFieldEditing() {
    shell->topUrlField->resignFirstResponder();
    shell->topSearchField->resignFirstResponder();
}

// --- pages

void VantoroViewController::showWeb(const std::string& address) {
    if (!shell || !webView) return;
    auto& s = *shell;
    const std::string url = hasWebScheme(address) ? address : kEmptyAddress + address;
    // Kept until pageLoaded clears it, so onRefresh can reopen this address if the page never
    // finished loading.
    s.lastURL = url;
    webView->loadURL(url);
    closeSearch();
    s.topUrlField->setText(url);
    bHomeShown = false;
    // While a page loads, cancel takes the place of reload; showStopped swaps them back.
    s.botCancel->setHidden(false);
    s.botReload->setHidden(true);
    s.midWebBar->setHidden(false);
    s.botWebView->setHidden(false);
    s.botAppView->setHidden(true);
    s.botHome->setImage(shellPicture(s.orvineOffImage));
    s.midWebSpinner->startAnimating();
    s.midWebSpinner->setHidden(false);
    slideTab(webView, 0, false);
    updateButtons();
}

// The new tab starts off-screen to the left and is appended last, so it becomes the trailing empty
// tab that onHome switches to. Tag -1 marks a tab with no finished page yet; pageLoaded sets it to
// 0.
void VantoroViewController::addNewEmptyTab() {
    if (!shell) return;
    auto& s = *shell;
    const Rect bar = s.midWebBar->frame();
    auto tab = VantoroWebView::create({-bar.width, 0, bar.width, bar.height});
    tab->setBackgroundColor({1, 1, 1, 1});
    tab->setTag(-1);
    if (const CompanionHost* host = companionHost()) tab->setConfig(host->config());
    // Every tab reports its loads to the same s.tabLoads delegate.
    tab->setDelegate(&s.tabLoads);
    s.arTabs.push_back(tab);
    s.midWebBar->addSubview(tab);
}

void VantoroViewController::pageLoaded(VantoroWebView& view) {
    if (!shell) return;
    auto& s = *shell;
    // Tag 0 means the tab has loaded at least once; showTabPicture frames the current tab only
    // then.
    view.setTag(0);
    s.midWebSpinner->stopAnimating();
    s.midWebSpinner->setHidden(true);
    // Only the current tab updates the address field and buttons. Background tabs refresh just
    // their picture.
    if (&view == webView.get()) {
        updateFavorite();
        s.topUrlField->setText(view.currentURL());
        s.lastURL.clear();
        showStopped();
    }
    // The tab bar shows each tab as its page looked once loaded.
    const auto tab = std::find_if(s.arTabs.begin(), s.arTabs.end(), [&](const auto& each) { return each.get() == &view; });
    if (tab != s.arTabs.end()) {
        // The snapshot arrives later. The callback holds the controller weakly and keys the
        // picture by the tab's raw pointer. An empty picture is dropped, and kept pictures are 72
        // by 72 to fit a slot.
        view.snapshot([weak = weak_from_this(), key = tab->get()](Image picture) {
            const auto self = std::static_pointer_cast<VantoroViewController>(weak.lock());
            if (!self || !self->shell || picture.empty()) return;
            self->shell->tabImages[key] = std::make_shared<Image>(picture.scaledAndCropped(72, 72));
            if (self->shell->bTabShown) self->refreshTabs();
        });
    }
    if (s.bTabShown) {
        // The trailing empty tab is not counted. With 4 tabs the bar shows 3 pages.
        s.tabPages->setNumberOfPages(static_cast<int>(s.arTabs.size()) - 1);
        s.tabPages->setCurrentPage(s.curTab);
        refreshTabs();
    } else {
        updateButtons();
    }
}

// A page that cannot load stops as a cancelled one does, so the reload button offers a retry.
void VantoroViewController::pageFailed(platform::WebView& view) {
    if (!shell) return;
    VTLog("pageFailed: %s", view.currentURL().c_str());
    shell->midWebSpinner->stopAnimating();
    shell->midWebSpinner->setHidden(true);
    // A background tab's failure leaves the current tab's buttons alone, but the spinner still
    // stops.
    if (&view == webView.get()) showStopped();
    updateButtons();
}

void VantoroViewController::showStopped() {
    shell->botCancel->setHidden(true);
    shell->botReload->setHidden(false);
}

void VantoroViewController::updateButtons() {
    if (!shell || !webView) return;
    auto& s = *shell;
    // With the page bar hidden, back and forward are off, and reload is on only while the home
    // grid shows. On a page, reload is off while it loads.
    const bool pageShown = !s.midWebBar->isHidden();
    s.botBack->setEnabled(pageShown && webView->canGoBack());
    s.botFwd->setEnabled(pageShown && webView->canGoForward());
    s.botReload->setEnabled(pageShown ? !webView->isLoading() : bHomeShown);
}

void VantoroViewController::updateFavorite() {
    if (!shell || !webView) return;
    const std::string address = webView->currentURL();
    const auto& list = shell->arAllBookmarks;
    // This is an exact string match, so "a.org/" and "a.org" count as different bookmarks.
    const bool favourite = std::any_of(list.begin(), list.end(), [&](const auto& each) { return each->url == address; });
    shell->botFav->setImage(shellPicture(favourite ? "button_favorites_on.png" : "button_favorites.png"));
}

// --- navigation buttons

void VantoroViewController::onBack() {
    if (!shell || !webView) return;
    // History comes first. Only when the tab has no earlier page does back leave the page for the
    // home grid.
    if (webView->canGoBack()) {
        webView->goBack();
        return;
    }
    if (bHomeShown) return;
    closeSearch();
    // The tab is blanked and rewound to its first history item, then slid left. The bar hides
    // after the slide, but the tab stays current.
    webView->loadHTML("", "about:blank");
    webView->goBackToFirstItem();
    showHomeGrid();
    slideTab(webView, -shell->midWebBar->frame().width, true);
}

void VantoroViewController::onForward() {
    if (shell && webView && webView->canGoForward()) webView->goForward();
}

void VantoroViewController::onRefresh() {
    if (!shell || !webView) return;
    webView->stopLoading();
    // A non-empty lastURL means the last showWeb load never completed, so that address is loaded
    // again rather than reloading whatever the view holds.
    if (!shell->lastURL.empty()) {
        webView->loadURL(shell->lastURL);
    } else {
        webView->reload();
    }
}

void VantoroViewController::onCancel() {
    if (!shell || !webView) return;
    webView->stopLoading();
    shell->midWebSpinner->stopAnimating();
    shell->midWebSpinner->setHidden(true);
    showStopped();
}

// The grid in place of the page; the caller moves the tab away.
void VantoroViewController::showHomeGrid() {
    // Needs a shell, and callers check for it. Moving the tab is left to the caller.
    auto& s = *shell;
    s.topUrlField->setText(kEmptyAddress);
    bHomeShown = true;
    s.botAppView->setHidden(false);
    s.botWebView->setHidden(true);
    s.botHome->setImage(shellPicture(s.orvineOnImage));
}

void VantoroViewController::onHome() {
    if (!shell) return;
    auto& s = *shell;
    hideSettings();
    hideTabs();
    closeSearch();
    const auto previous = webView;
    // Switches to the trailing empty tab: with tabs [A, B, empty], index 2. arTabs must not be
    // empty.
    setCurrentTab(static_cast<int>(s.arTabs.size()) - 1);
    // startIndex is reset only when coming from a page. Pressing home on the grid keeps it.
    if (!bHomeShown) s.startIndex = 0;
    showHomeGrid();
    s.midWebBar->setHidden(true);
    redrawBookmarks();
    s.botFav->setImage(shellPicture("button_favorites.png"));
    s.midWebSpinner->stopAnimating();
    s.midWebSpinner->setHidden(true);
    // previous was captured before the switch. If it already was the empty tab, it slides to where
    // it already is.
    if (previous) slideTab(previous, -s.midWebBar->frame().width, false);
}

// --- tabs

void VantoroViewController::onTabs() {
    if (!shell) return;
    auto& s = *shell;
    endFieldEditing();
    // The button toggles the panel, so a second press closes it.
    if (s.bTabShown) {
        hideTabs();
        return;
    }
    hideSettings();
    s.botTabBlk->setHidden(false);
    s.botTabBar->setHidden(false);
    s.botTab->setImage(shellPicture(s.tabOnImage));
    s.botHome->setImage(shellPicture(s.orvineOffImage));
    const int tabs = static_cast<int>(s.arTabs.size());
    s.tabPages->setNumberOfPages(tabs - 1);
    s.tabPages->setCurrentPage(s.curTab);
    const bool onEmptyTab = s.curTab == tabs - 1;
    // tabIndex is the tab in the first slot. With tabMax 4 and curTab 6 of 8 tabs it is 6 - 3 = 3.
    // If the current tab is the empty tab 7, it is 7 - 3 - 1 = 3. curTab 1 gives max(0, -2) = 0.
    s.tabIndex = std::max(0, s.curTab - static_cast<int>(s.tabMax - 1) - (onEmptyTab ? 1 : 0));
    s.bTabShown = true;
    // The slots are filled on a later run-loop turn, and only if the controller still exists.
    platform::RunLoop::post([weak = weak_from_this()] {
        if (const auto self = std::static_pointer_cast<VantoroViewController>(weak.lock())) self->refreshTabs();
    });
    animateFrame(s.botTabBar, tabBarFrame(true), kTabSlideSeconds);
}

void VantoroViewController::hideTabs() {
    if (!shell || !shell->bTabShown) return;
    auto& s = *shell;
    s.bTabShown = false;
    // The settings button comes back only when pushCount is non-zero.
    s.botSettings->setHidden(s.pushCount == 0);
    updateButtons();
    s.botTabBlk->setHidden(true);
    s.botTab->setImage(shellPicture(s.tabOffImage));
    if (bHomeShown) s.botHome->setImage(shellPicture(s.orvineOnImage));
    animateFrame(s.botTabBar, tabBarFrame(false), kTabSlideSeconds);
}

void VantoroViewController::refreshTabs() {
    if (!shell) return;
    auto& s = *shell;
    s.botTabSel->setHidden(true);
    const int tabs = static_cast<int>(s.arTabs.size());
    // Slot n shows tab tabIndex + n, whatever the number of tabs; showTabPicture hides slots past
    // the list.
    for (std::size_t slot = 0; slot < s.tabPics.size(); ++slot) showTabPicture(slot, s.tabIndex + static_cast<int>(slot));
    const bool tablet = tabletLayout;
    // The count includes the empty tab. A phone shows the marker from 6 tabs, a tablet from 9.
    const bool manyTabs = tabs > (tablet ? 8 : 5);
    s.botTabWin->setHidden(!manyTabs);
    if (manyTabs) {
        Rect dots = s.botTabWin->frame();
        // For example, on a phone with 7 tabs and tabIndex 2, x = 32 - 56 + 168 = 144.
        dots.x = 16.0 * s.tabIndex - 8.0 * tabs + (tablet ? 391 : 168);
        s.botTabWin->setFrame(dots);
    }
    if (s.curTab == tabs - 1) s.tabPages->setNumberOfPages(tabs - 1);
}

// A real tab's slot shows the spinner while the tab loads, else its picture; the trailing
// empty tab and the slots past the list show nothing.
void VantoroViewController::showTabPicture(std::size_t slot, int tab) {
    auto& s = *shell;
    const auto& picture = s.tabPics[slot];
    // Real tabs are all but the last. Indexes at or past size - 1 hide both the picture and its
    // delete button.
    const bool real = tab < static_cast<int>(s.arTabs.size()) - 1;
    picture->setHidden(!real);
    s.tabDels[slot]->setHidden(!real);
    picture->stopAnimating();
    if (!real) return;
    const auto& webPage = s.arTabs[tab];
    if (webPage->isLoading()) {
        picture->setAnimationImages(s.arTabSpinner);
        picture->setAnimationDuration(kTabSpinnerSeconds);
        picture->setAnimationRepeatCount(0);
        picture->startAnimating();
    } else {
        const auto taken = s.tabImages.find(webPage.get());
        // A tab with no snapshot yet shows no picture.
        picture->setPicture(taken == s.tabImages.end() ? nullptr : taken->second);
    }
    if (tab == s.curTab && webPage->tag() == 0) {
        // The 76-wide frame sits 2 points outside the 72-wide picture on each side.
        s.botTabSel->setFrame({picture->frame().x - 2, 3, 76, 76});
        s.botTabSel->setHidden(false);
    }
}

void VantoroViewController::onTab(const View& picture) {
    if (!shell) return;
    auto& s = *shell;
    endFieldEditing();
    // The slot number is recovered from the tag and offset by the first visible tab. For example,
    // tag kTabPictureTag + 2 with tabIndex 3 gives tab 5.
    const int index = picture.tag() - CompanionShell::kTabPictureTag + s.tabIndex;
    if (index < 0 || index >= static_cast<int>(s.arTabs.size())) return;
    // Tapping the current tab only closes the panel.
    if (index != s.curTab) {
        const auto previous = webView;
        setCurrentTab(index);
        s.midWebSpinner->stopAnimating();
        s.midWebSpinner->setHidden(true);
        s.topUrlField->setText(webView->currentURL());
        s.midWebBar->setHidden(false);
        s.botWebView->setHidden(false);
        s.botAppView->setHidden(true);
        bHomeShown = false;
        s.botHome->setImage(shellPicture(s.orvineOffImage));
        s.midWebBar->bringSubviewToFront(webView);
        if (previous) slideTab(previous, -s.midWebBar->frame().width, false);
        slideTab(webView, 0, false);
    }
    // The panel is open here, so this closes it.
    onTabs();
}

void VantoroViewController::onDelTab(const View& deleteButton) {
    if (shell) deleteTab(deleteButton.tag() - CompanionShell::kTabDeleteTag + shell->tabIndex);
}

void VantoroViewController::closeActiveTab() {
    if (shell) deleteTab(shell->curTab);
}

// Only real tabs go: the trailing empty tab stays, whatever index a page or button names.
void VantoroViewController::deleteTab(int index) {
    auto& s = *shell;
    const int tabs = static_cast<int>(s.arTabs.size());
    // Only real tabs can be deleted. With 4 tabs, indexes 0 to 2 are accepted and 3, the empty
    // tab, is refused.
    if (index < 0 || index >= tabs - 1) return;
    auto removed = s.arTabs[index];
    // With no delegate, the blank load below calls neither pageLoaded nor pageFailed.
    removed->setDelegate(nullptr);
    // A command under way may keep the tab a while (below); its page ends now all the same.
    removed->loadURL("about:blank");
    removed->removeFromSuperview();
    s.tabImages.erase(removed.get());
    s.arTabs.erase(s.arTabs.begin() + index);
    // curTab keeps naming the same tab when an earlier one goes. If the current tab itself is
    // removed, curTab now names the next tab, or the empty tab if it was the last real one.
    if (index < s.curTab) --s.curTab;
    const int remaining = tabs - 1;
    // This scrolls the bar back once the end comes into view. With tabMax 4, remaining 6 and
    // tabIndex 2: 2 > 1, so tabIndex becomes 1.
    if (s.tabIndex > 0 && s.tabIndex > remaining - (s.tabMax + 1)) --s.tabIndex;
    s.tabIndex = std::max(0, s.tabIndex);
    s.tabPages->setNumberOfPages(remaining - 1);
    s.tabPages->setCurrentPage(s.curTab);
    // arTabs has shifted, so webView is read again at curTab.
    setCurrentTab(s.curTab);
    const Rect bar = s.midWebBar->frame();
    // A real tab is shown in place. Landing on the empty tab shows the home grid instead.
    if (s.curTab < remaining - 1) {
        s.topUrlField->setText(webView->currentURL());
        webView->setFrame({0, 0, bar.width, bar.height});
        s.midWebBar->bringSubviewToFront(webView);
    } else {
        showHomeGrid();
        webView->setFrame({-bar.width, 0, bar.width, bar.height});
        s.midWebBar->setHidden(true);
    }
    s.midWebSpinner->stopAnimating();
    s.midWebSpinner->setHidden(true);
    updateFavorite();
    // The tab's page may have a command waiting on the run loop (the tab closed meanwhile): the
    // tab, its commands and its widget go once that command has returned.
    platform::RunLoop::releaseAfterWaitingCalls(std::move(removed));
    platform::RunLoop::post([weak = weak_from_this()] {
        if (const auto self = std::static_pointer_cast<VantoroViewController>(weak.lock())) self->refreshTabs();
    });
}

// --- the gallery and payments buttons

// Both addresses come from the configuration feed: only web addresses open.
void VantoroViewController::onGallery() {
    const CompanionHost* host = companionHost();
    if (!shell || !host) return;
    const std::string address = host->galleryURL();
    if (platform::isWebAddress(address)) {
        // The gallery opens outside the browser, not in a tab.
        Launcher::open(address);
    } else {
        VTLog("onGallery: not a web address: %s", address.c_str());
    }
}

void VantoroViewController::onTapzen() {
    const CompanionHost* host = companionHost();
    if (!shell || !host) return;
    hideSettings();
    hideTabs();
    const std::string address = host->tapzenURL();
    if (!platform::isWebAddress(address)) {
        VTLog("onTapzen: not a web address: %s", address.c_str());
        return;
    }
    // The payments configuration goes to the current tab before its page loads.
    if (webView) webView->setConfig(host->payconfig());
    showWeb(address);
    // The payments page now fills the current tab, and a new empty tab is appended after it.
    addNewEmptyTab();
}
