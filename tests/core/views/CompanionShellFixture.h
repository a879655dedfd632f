/*
 * Fixture for the companion browser's shell tests. ShellHost answers the controller's questions
 * about bookmarks, configurations and addresses from plain fields a test can change, and it
 * records the application panel's requests. CompanionShellTest turns on the virtual clock. Its
 * start() fills the host's list, builds a 320 by 480 window whose root is a fresh
 * VantoroViewController, links the host to that controller and runs the grid's first refresh. The
 * helpers press on the grid, tap an icon, finish a tab's load and let a slide end, each advancing
 * virtual time so that queued work runs before the test checks the shell's views.
 */
#pragma once

#include "core/app/VantoroDelegate.h"
#include "core/bridge/ContainerHost.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/CompanionHost.h"
#include "core/companion/CompanionScreens.h"
#include "core/views/CompanionShell.h"
#include "core/views/VantoroViewController.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Window.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The application delegate as the companion browser's shell sees it: its list, its addresses,
// and the page loads it passes on to the controller.
struct ShellHost : ContainerHost, CompanionHost {
    // The host is a fixture member, so this runs before start() creates any controller.
    ShellHost() { becomeShared(); }

    // Fixed answers: the controller always sees companion mode and never a start-up in progress.
    bool isCompanionMode() const override { return true; }
    bool isStartingUp() const override { return false; }
    void contributePageInit(PageInitScript::State&, const AppConfig*) override {}
    // The controller is held weakly, so once TearDown drops it, a late load report reaches nothing
    // instead of keeping it alive.
    void pageLoaded(VantoroWebView& view) override {
        if (const auto shown = controller.lock()) shown->pageLoaded(view);
    }

    // The list is returned by value on each call, so a test may resize or replace it between
    // refreshes and the next refresh sees the change.
    std::vector<BookmarkPtr> bookmarks() const override { return list; }
    std::shared_ptr<AppConfig> config() const override { return browserConfig; }
    std::shared_ptr<AppConfig> payconfig() const override { return paymentsConfig; }
    std::string galleryURL() const override { return gallery; }
    std::string tapzenURL() const override { return tapzen; }
    void setCompanionScreens(std::shared_ptr<CompanionScreens> given) override { screens = std::move(given); }
    void addBookmark(BookmarkPtr bookmark) override { list.push_back(std::move(bookmark)); }
    std::string deviceToken() const override { return token; }
    std::string searchHost() const override { return searchEngine; }
    // Encoding goes through the delegate's static helper rather than a copy kept in the fixture.
    std::string urlencoded(std::string_view text) const override { return VantoroDelegate::urlencode(text); }
    // The application panel's requests, recorded.
    void startAppDownload(BookmarkPtr bookmark) override { downloads.push_back(std::move(bookmark)); }
    // No update ever installs, and the other panel requests only push onto a vector or bump a
    // counter for the tests to read.
    bool installUpdate(const AppConfig&) override { return false; }
    void installWaitingApps() override { ++waitingInstalls; }
    void deleteApp(BookmarkPtr bookmark) override { deletions.push_back(std::move(bookmark)); }
    // Returns an empty return address.
    std::string returnAddress() const override { return {}; }

    // Set by start() and read only through lock().
    std::weak_ptr<VantoroViewController> controller;
    std::vector<BookmarkPtr> list;
    std::shared_ptr<AppConfig> browserConfig = std::make_shared<AppConfig>();
    std::shared_ptr<AppConfig> paymentsConfig = std::make_shared<AppConfig>();
    // Web addresses by default; a test replaces the gallery address with a file URL to check that
    // it is refused.
    std::string gallery = "http://gallery.test/orvinedemos";
    std::string tapzen = "http://services.test/lumisto/tapzen/default.aspx?isnative=1&edit=true";
    std::shared_ptr<CompanionScreens> screens;
    // Left empty, so the device token is an empty string.
    std::string token;
    std::string searchEngine = "http://search.test";
    std::vector<BookmarkPtr> downloads;
    int waitingInstalls = 0;
    std::vector<BookmarkPtr> deletions;
};

inline BookmarkPtr siteBookmark(int number) {
    auto bookmark = std::make_shared<Bookmark>();
    bookmark->name = "Site " + std::to_string(number);
    bookmark->url = "http://site" + std::to_string(number) + ".test/";
    return bookmark;
}

// Numbering starts at 1, so a count of 12 gives Site 1 to Site 12, and a count of zero or less
// gives an empty list.
inline std::vector<BookmarkPtr> siteBookmarks(int count) {
    std::vector<BookmarkPtr> list;
    for (int number = 1; number <= count; ++number) list.push_back(siteBookmark(number));
    return list;
}

// A phone-sized window whose master view controller builds the shell, on virtual time.
class CompanionShellTest : public ::testing::Test {
protected:
    // With the virtual clock, advance() moves time forward at once, so slides and queued work
    // finish without real waiting.
    void SetUp() override { platform::RunLoop::useVirtualClock(true); }
    // Releases the window, then the controller, and only then resets the run loop's test state.
    void TearDown() override {
        window.reset();
        controller.reset();
        platform::RunLoop::resetForTests();
    }

    // The list is filled before the window shows, so the first refresh already sees it.
    // host.controller is set before show(), so page loads from then on reach this controller.
    void start(int bookmarks, bool tablet = false) {
        host.list = siteBookmarks(bookmarks);
        window = std::make_unique<platform::ui::Window>("tolbin", 320, 480);
        controller = VantoroViewController::create();
        controller->tabletLayout = tablet;
        host.controller = controller;
        window->setRootViewController(controller);
        window->show();
        platform::RunLoop::advance(0);  // the grid's first refresh
    }

    // Valid only after start(), because it dereferences the controller's shell.
    CompanionShell& shell() { return *controller->companionShell(); }
    // Hidden titles are skipped, so slots past the end of the list do not count.
    std::vector<std::string> shownTitles() {
        std::vector<std::string> titles;
        for (const auto& title : shell().homeNames) {
            if (!title->isHidden()) titles.push_back(title->text());
        }
        return titles;
    }
    // A press and a release on the grid.
    void touchGrid(platform::ui::Point from, platform::ui::Point to) {
        shell().homeTouches->touch(platform::ui::TouchPhase::Began, from.x, from.y);
        shell().homeTouches->touch(platform::ui::TouchPhase::Moved, (from.x + to.x) / 2, (from.y + to.y) / 2);
        shell().homeTouches->touch(platform::ui::TouchPhase::Ended, to.x, to.y);
        platform::RunLoop::advance(0);
    }
    // Presses 50 points into the icon and releases 2 and 1 points away, far too little to count as
    // a swipe.
    void tapIcon(std::size_t slot) {
        const auto frame = shell().homePics.at(slot)->frame();
        touchGrid({frame.x + 50, frame.y + 50}, {frame.x + 52, frame.y + 51});
    }
    // at() throws on an index past the tab list instead of reading past its end.
    std::shared_ptr<VantoroWebView> tab(std::size_t index) { return shell().arTabs.at(index); }
    // The tab's page loads to its end, as WebKit reports it.
    void finishLoad(const std::shared_ptr<VantoroWebView>& webView) {
        webView->headless()->simulateLoadStarted();
        webView->headless()->simulateLoadFinished();
        platform::RunLoop::advance(0);
    }
    // Half a second of virtual time, which these tests use to let a slide of the tab or of the tab
    // bar end.
    void slideDone() { platform::RunLoop::advance(0.5); }

    testkit::TempDocuments documents;
    ShellHost host;
    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<VantoroViewController> controller;
};
