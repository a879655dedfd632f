/*
 * Drives the companion browser's shell through the CompanionShellTest fixture. Each test builds
 * the window with a chosen number of bookmarks, then acts through simulated touches, button taps,
 * simulated page loads and direct calls on the controller. Virtual time is advanced so queued work
 * and slides complete. The checks read the shell's views, its list of tabs and the URLs the
 * headless engine was asked to load. The tests cover grid paging and slot layout, tabs and their
 * bar, address entry, the navigation buttons, rotation, and the gallery and payments buttons.
 */
#include "CompanionShellFixture.h"

#include "platform/io/Files.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "testkit/RecordingLauncher.h"

#include <filesystem>

using namespace platform::ui;

namespace {

// --- the grid

TEST_F(CompanionShellTest, TwelveBookmarksMakeTwoPagesThatASwipeTurns) {
    // A phone page holds nine slots, so 12 bookmarks need two pages: the first shows 1 to 9 and
    // the second 10 to 12.
    start(12);
    EXPECT_EQ(shell().homePages->numberOfPages(), 2);
    EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Site 1", "Site 2", "Site 3", "Site 4", "Site 5", "Site 6",
                                                       "Site 7", "Site 8", "Site 9"}));
    // A 90-point drag to the left in portrait turns the page forward and moves startIndex from 0
    // to 9.
    touchGrid({250, 430}, {160, 430});
    EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Site 10", "Site 11", "Site 12"}));
    EXPECT_EQ(shell().homePages->currentPage(), 1);
    // The second page fills only slots 0 to 2, so slot 3 onward hides.
    EXPECT_TRUE(shell().homePics[3]->isHidden()) << "slots past the list hide";
    touchGrid({250, 430}, {160, 430});
    EXPECT_EQ(shell().startIndex, 9) << "no page after the last";
    // A 49-point drag right stays below the swipe distance, so the page does not turn. The
    // 100-point drag after it does turn back.
    touchGrid({100, 430}, {149, 430});
    EXPECT_EQ(shell().startIndex, 9) << "49 points are no swipe";
    touchGrid({100, 430}, {200, 430});
    EXPECT_EQ(shell().startIndex, 0);
    EXPECT_EQ(shell().homePages->currentPage(), 0);
}

// Deleting the bookmarks of the last page shows the page before it, not an empty one.
TEST_F(CompanionShellTest, AListThatShrankBelowTheShownPageShowsTheLastPageLeft) {
    start(12);
    touchGrid({250, 430}, {160, 430});
    ASSERT_EQ(shell().startIndex, 9);
    // Nine bookmarks fit on one page, so a startIndex of 9 points past the list and the shell
    // falls back to the first page.
    host.list.resize(9);
    controller->refreshBookmarks();
    EXPECT_EQ(shell().startIndex, 0);
    EXPECT_EQ(shell().homePages->currentPage(), 0);
    EXPECT_EQ(shownTitles().size(), 9u);
    // An empty list still leaves startIndex at 0, not below it.
    host.list.clear();
    controller->refreshBookmarks();
    EXPECT_EQ(shell().startIndex, 0);
}

TEST_F(CompanionShellTest, SwipesFollowTheOrientation) {
    struct Case {
        int orientation;
        Point from;
        Point to;  // forward in this orientation
    };
    // Each case's from-to drag is forward in its orientation. The landscape cases drag up or down
    // at x=2, left of the icons.
    const Case cases[] = {
        {InterfaceOrientationPortrait, {250, 430}, {160, 430}},
        {InterfaceOrientationPortraitUpsideDown, {160, 430}, {250, 430}},
        {InterfaceOrientationLandscapeRight, {2, 250}, {2, 160}},  // left of the icons
        {InterfaceOrientationLandscapeLeft, {2, 160}, {2, 250}},
    };
    start(12);
    // Every case ends back on the first page, so the next case starts from startIndex 0.
    for (const Case& c : cases) {
        window->setDeviceOrientation(c.orientation);
        ASSERT_EQ(controller->interfaceOrientation(), c.orientation);
        // Dragging backwards on the first page is checked first, to prove it leaves startIndex at
        // 0.
        touchGrid(c.to, c.from);
        EXPECT_EQ(shell().startIndex, 0) << "backwards on the first page: orientation " << c.orientation;
        touchGrid(c.from, c.to);
        EXPECT_EQ(shell().startIndex, 9) << "forward: orientation " << c.orientation;
        touchGrid(c.to, c.from);
        EXPECT_EQ(shell().startIndex, 0) << "back: orientation " << c.orientation;
    }
}

TEST_F(CompanionShellTest, ATabletGridHasTwentySlotsAPage) {
    // Twenty slots a page make 25 bookmarks two pages.
    start(25, true);
    EXPECT_EQ(shell().homePics.size(), 20u);
    EXPECT_EQ(shownTitles().size(), 20u);
    EXPECT_EQ(shell().homePages->numberOfPages(), 2);
    // The expected frame puts slot 19 in column 3 and row 4, counting from zero, at x 174*3+71 =
    // 593 and y 178*4+105 = 817.
    EXPECT_EQ(shell().homePics[19]->frame(), (Rect{174 * 3 + 71, 178 * 4 + 105, 104, 104}));
    EXPECT_EQ(shell().homePages->frame().y, 984);
}

TEST_F(CompanionShellTest, SlotsCarryTheirTagsAndFrames) {
    // One bookmark is enough, because slot 4's views exist and are laid out even when the list is
    // shorter. The icon and its delete button share their top-left corner.
    start(1);
    const auto root = controller->view();
    struct Case {
        int tag;
        Rect frame;
    };
    const Case cases[] = {
        {998877 + 4, {108, 158, 104, 104}},  // icon, column 1 row 1
        {995544 + 4, {108, 265, 104, 16}},   // title
        {993366 + 4, {182, 151, 32, 36}},    // message count
        {998855 + 4, {108, 158, 34, 34}},    // delete button
        {997766 + 3, {244, 5, 72, 72}},      // tab picture
        {997755 + 3, {292, 5, 24, 30}},      // its delete button
    };
    for (const Case& c : cases) {
        const auto found = root->viewWithTag(c.tag);
        ASSERT_NE(found, nullptr) << c.tag;
        EXPECT_EQ(found->frame(), c.frame) << c.tag;
    }
}

TEST_F(CompanionShellTest, SlotsShowTheBookmarksPictureCountAndInstallState) {
    start(4);
    // A picture taken by the user; an application's own icon; the bundle's default.
    host.list[0]->uiImage = Image(8, 8).encodePng();
    host.list[1]->appname = "shop.app";
    host.list[1]->relname = "1.0";
    // The application's icon is looked up in the documents folder under the application name and
    // its release name.
    const auto merchant = documents.documents() / "shop.app" / "1.0" / "merchant.png";
    std::filesystem::create_directories(merchant.parent_path());
    std::filesystem::copy_file(testkit::TempDocuments::fixtureBundle() / "default_thumb.png", merchant);
    // A name that climbs out of the documents folder must fall back to the default picture.
    host.list[2]->appname = "../escape";
    host.list[2]->relname = "1.0";
    host.list[3]->isInstalling = true;
    // The refresh rebuilds each slot from the changed bookmarks.
    controller->refreshBookmarks();

    const auto& pics = shell().homePics;
    EXPECT_NE(pics[0]->picture(), nullptr);
    EXPECT_EQ(pics[1]->picture(), nullptr);
    EXPECT_EQ(pics[1]->image(), merchant.string());
    const std::string defaultThumb = (testkit::TempDocuments::fixtureBundle() / "default_thumb.png").string();
    EXPECT_EQ(pics[2]->image(), defaultThumb) << "an unsafe application name reads no file";
    EXPECT_EQ(pics[3]->image(), defaultThumb);
    // Installed applications show at full opacity, and ones waiting for install show at 0.66.
    EXPECT_EQ(pics[0]->alpha(), 1.0);
    EXPECT_EQ(pics[3]->alpha(), 0.66) << "waiting for its install";

    host.list[1]->messages = 3;
    host.list[2]->isDownloading = true;
    host.list[2]->percent = 40;
    // The redraw shows the message counts stored on the bookmarks, so bookmark 1 shows 3.
    controller->redrawBookmarks();
    EXPECT_FALSE(shell().homeBubbles[1]->isHidden());
    EXPECT_EQ(shell().homeBubbles[1]->currentTitle(), "3");
    EXPECT_TRUE(shell().homeBubbles[0]->isHidden()) << "no messages, no bubble";
    EXPECT_FALSE(shell().appInstall->isHidden());
    // A downloading bookmark's bar takes its title's frame and hides the title. 40 percent shows
    // as progress 0.4.
    EXPECT_EQ(shell().appInstall->frame(), shell().homeNames[2]->frame()) << "the bar in the title's place";
    EXPECT_EQ(shell().appInstall->progress(), 0.4);
    EXPECT_TRUE(shell().homeNames[2]->isHidden());

    controller->refreshBookmarks();
    EXPECT_TRUE(shell().homeBubbles[1]->isHidden()) << "a refresh takes the counts from the push command";
}

// --- tabs

TEST_F(CompanionShellTest, TwoSitesMakeThreeTabsAndTheBarShowsTwoPictures) {
    start(3);
    // Opening site 1 fills the empty tab and adds a new empty tab after it, making two.
    tapIcon(0);
    EXPECT_EQ(shell().arTabs.size(), 2u);
    EXPECT_EQ(tab(0)->headless()->loadedURLs().back(), "http://site1.test/");
    EXPECT_EQ(controller->getWebView(), tab(0)) << "the delegate's web view is the current tab";
    finishLoad(tab(0));
    // Back on the grid, the next icon opens in the trailing empty tab, which again adds a new one,
    // for three in all.
    controller->onHome();
    tapIcon(1);
    ASSERT_EQ(shell().arTabs.size(), 3u);
    EXPECT_EQ(controller->getWebView(), tab(1));
    finishLoad(tab(1));
    EXPECT_EQ(shell().topUrlField->text(), tab(1)->currentURL());

    // Opens the tab bar; the half second lets it slide in.
    controller->onTabs();
    platform::RunLoop::advance(0.5);
    EXPECT_FALSE(shell().tabPics[0]->isHidden());
    EXPECT_FALSE(shell().tabPics[1]->isHidden());
    EXPECT_TRUE(shell().tabPics[2]->isHidden()) << "the trailing empty tab has no picture";
    EXPECT_NE(shell().tabPics[0]->picture(), nullptr) << "the page as it looked once loaded";
    // The picture of the page is scaled to the 72-point width of a tab picture slot.
    EXPECT_EQ(shell().tabPics[0]->picture()->width(), 72);
    EXPECT_FALSE(shell().botTabSel->isHidden());
    EXPECT_EQ(shell().botTabSel->frame().x, shell().tabPics[1]->frame().x - 2) << "around the current tab";
    // An open tab bar is 96 points high and a closed one is 0, as checked at the end of this test.
    EXPECT_EQ(shell().botTabBar->frame().height, 96);

    // A tab that loads shows the spinner.
    tab(0)->headless()->simulateLoadStarted();
    controller->refreshTabs();
    EXPECT_TRUE(shell().tabPics[0]->isAnimating());

    // A tap on the first picture switches to it and closes the bar.
    const Rect first = shell().tabPics[0]->frame();
    // The release is 1 point from the press, so it counts as a tap on the picture.
    shell().tabTouches->touch(TouchPhase::Began, first.x + 30, first.y + 30);
    shell().tabTouches->touch(TouchPhase::Ended, first.x + 31, first.y + 30);
    slideDone();
    EXPECT_EQ(shell().curTab, 0);
    EXPECT_EQ(controller->getWebView(), tab(0));
    // The chosen tab sits at x 0 and the other has slid off to the left.
    EXPECT_EQ(tab(0)->frame().x, 0);
    EXPECT_LT(tab(1)->frame().x, 0);
    EXPECT_EQ(shell().botTabBar->frame().height, 0);
}

TEST_F(CompanionShellTest, DeletingTheLastRealTabWhileCurrentReturnsToTheGrid) {
    start(3);
    tapIcon(0);
    finishLoad(tab(0));
    controller->onTabs();
    platform::RunLoop::advance(0.5);
    ASSERT_TRUE(shell().tabDels[0]->tap());
    platform::RunLoop::advance(0.5);
    EXPECT_EQ(shell().arTabs.size(), 1u);
    EXPECT_EQ(controller->getWebView(), tab(0));
    EXPECT_TRUE(shell().midWebBar->isHidden());
    EXPECT_FALSE(shell().botAppView->isHidden());
    EXPECT_TRUE(shell().botWebView->isHidden());
    EXPECT_EQ(shell().topUrlField->text(), "http://");
    EXPECT_TRUE(shell().tabPics[0]->isHidden());
}

TEST_F(CompanionShellTest, ClosingTheActiveTabAfterHomeDoesNothing) {
    start(3);
    tapIcon(0);
    controller->onHome();
    // After Home, the current tab is the trailing empty one, so closing it is refused.
    controller->closeActiveTab();
    EXPECT_EQ(shell().arTabs.size(), 2u) << "the current tab is the empty one, which stays";
    EXPECT_EQ(tab(0)->headless()->loadedURLs().back(), "http://site1.test/");

    // Site 2 opens in the trailing empty tab and makes it current, so closing it removes a real
    // tab and leaves site 1's page open.
    tapIcon(1);
    ASSERT_EQ(shell().arTabs.size(), 3u);
    controller->closeActiveTab();
    EXPECT_EQ(shell().arTabs.size(), 2u);
    EXPECT_EQ(tab(0)->headless()->loadedURLs().back(), "http://site1.test/") << "the other page stays";
}

TEST_F(CompanionShellTest, TabIndicesOutsideTheListAreRefused) {
    start(9);
    // Six sites plus the trailing empty tab make seven tabs.
    for (std::size_t slot = 0; slot < 6; ++slot) {
        tapIcon(slot);
        controller->onHome();
    }
    ASSERT_EQ(shell().arTabs.size(), 7u);
    controller->onTabs();
    platform::RunLoop::advance(0.5);
    struct Case {
        const char* what;
        int tabIndex;
        std::size_t slot;
        std::size_t tabsAfter;
    };
    // As the cases show, a slot stands for tab tabIndex plus slot. 3+3 is 6, the trailing empty
    // tab of seven, and is refused. 5+3 is 8, past the list, and is refused. 2+3 is 5, the last
    // real tab, and goes. 0+0 removes the first.
    const Case cases[] = {
        {"the trailing empty tab", 3, 3, 7},
        {"past the list", 5, 3, 7},
        {"the last real tab", 2, 3, 6},
        {"the first", 0, 0, 5},
    };
    for (const Case& c : cases) {
        shell().tabIndex = c.tabIndex;
        controller->onDelTab(*shell().tabDels[c.slot]);
        EXPECT_EQ(shell().arTabs.size(), c.tabsAfter) << c.what;
        EXPECT_GE(shell().tabIndex, 0) << c.what;
    }
    shell().tabIndex = 0;
    // With tabIndex 0, slot 3 picks tab 3 of the five left, and curTab must stay inside the list.
    controller->onTab(*shell().tabPics[3]);
    EXPECT_LT(shell().curTab, static_cast<int>(shell().arTabs.size()));
}

// --- pages and buttons

TEST_F(CompanionShellTest, AddressesWithoutAWebSchemeGetHttp) {
    start(1);
    const std::pair<std::string, std::string> cases[] = {
        {"example.com", "http://example.com"},
        {"HTTPS://Example.com/a", "HTTPS://Example.com/a"},
        {"http://x.test/", "http://x.test/"},
        {"ftp://x.test/", "http://ftp://x.test/"},
    };
    for (const auto& [typed, loaded] : cases) {
        shell().topUrlField->becomeFirstResponder();
        shell().topUrlField->typeText(typed);
        // Pressing return loads the address, writes it back to the field and ends editing.
        shell().topUrlField->pressReturn();
        EXPECT_EQ(controller->getWebView()->headless()->loadedURLs().back(), loaded);
        EXPECT_EQ(shell().topUrlField->text(), loaded);
        EXPECT_FALSE(shell().topUrlField->isFirstResponder());
    }
    EXPECT_EQ(shell().arTabs.size(), 2u) << "only the first address took the empty tab";
}

TEST_F(CompanionShellTest, BackWalksTheHistoryThenReturnsToTheGrid) {
    start(1);
    tapIcon(0);
    const auto page = tab(0);
    finishLoad(page);
    // The tab's history is now site 1 followed by /next, so Back is enabled and Forward is not.
    page->headless()->simulateNavigation("http://site1.test/next");
    finishLoad(page);
    controller->updateButtons();
    EXPECT_TRUE(shell().botBack->isEnabled());
    EXPECT_FALSE(shell().botFwd->isEnabled());
    EXPECT_TRUE(shell().botReload->isEnabled());

    controller->onBack();
    EXPECT_EQ(page->currentURL(), "http://site1.test/");
    controller->updateButtons();
    EXPECT_TRUE(shell().botFwd->isEnabled());
    controller->onForward();
    EXPECT_EQ(page->currentURL(), "http://site1.test/next");
    // The second Back finds no earlier page. It loads blank HTML with base about:blank and slides
    // the tab back off to the grid.
    controller->onBack();
    controller->onBack();
    EXPECT_EQ(page->headless()->loadedHTML().back().baseURL, "about:blank");
    EXPECT_FALSE(page->canGoBack()) << "back at its first page";
    EXPECT_FALSE(shell().midWebBar->isHidden()) << "hidden once the tab slid away";
    slideDone();
    EXPECT_TRUE(shell().midWebBar->isHidden());
    // The tab ends one screen width, 320 points, to the left.
    EXPECT_EQ(page->frame().x, -320);
    EXPECT_EQ(shell().topUrlField->text(), "http://");
    EXPECT_FALSE(shell().botAppView->isHidden());
}

TEST_F(CompanionShellTest, ButtonsFollowTheLoad) {
    start(1);
    tapIcon(0);
    const auto page = tab(0);
    // Right after the tap the page is loading, so Cancel shows in place of Reload.
    EXPECT_FALSE(shell().botCancel->isHidden());
    EXPECT_TRUE(shell().botReload->isHidden());
    page->headless()->simulateLoadStarted();
    controller->updateButtons();
    EXPECT_FALSE(shell().botReload->isEnabled()) << "no reload while loading";
    EXPECT_FALSE(shell().botBack->isEnabled());
    // A failed load ends loading just as a finished one does: the spinner stops and Reload
    // replaces Cancel.
    page->headless()->simulateLoadFailed("unreachable");
    platform::RunLoop::advance(0);
    EXPECT_TRUE(shell().midWebSpinner->isHidden()) << "a failed page stops the spinner";
    EXPECT_TRUE(shell().botCancel->isHidden());
    EXPECT_FALSE(shell().botReload->isHidden());
    EXPECT_TRUE(shell().botReload->isEnabled());

    // Reload loads the tab's last address again.
    ASSERT_TRUE(shell().botReload->tap());
    EXPECT_EQ(page->headless()->loadedURLs().back(), "http://site1.test/") << "reload loads the last address";
    ASSERT_TRUE(shell().botHome->tap());
    EXPECT_TRUE(shell().midWebBar->isHidden());
    // Home may either hide the web buttons or leave Reload enabled; either passes.
    EXPECT_TRUE(shell().botReload->isEnabled() || shell().botWebView->isHidden());
}

TEST_F(CompanionShellTest, TheFavouriteButtonLightsForABookmarkedAddress) {
    start(1);
    tapIcon(0);
    finishLoad(tab(0));
    const auto bundle = testkit::TempDocuments::fixtureBundle();
    // Site 1 is in the bookmark list, so the favourite button shows its lit image. After
    // navigating to an address not in the list, it shows the plain one.
    EXPECT_EQ(shell().botFav->currentImage(), (bundle / "button_favorites_on.png").string());
    tab(0)->headless()->simulateNavigation("http://elsewhere.test/");
    finishLoad(tab(0));
    EXPECT_EQ(shell().botFav->currentImage(), (bundle / "button_favorites.png").string());
}

TEST_F(CompanionShellTest, RotationLaysOutThePageAreaAndTheTabBar) {
    start(1);
    tapIcon(0);
    finishLoad(tab(0));
    controller->onTabs();
    slideDone();
    // In landscape the page area and the tab fill the whole view, and the tab bar and its blocker
    // hide, even though the bar was open.
    window->setDeviceOrientation(InterfaceOrientationLandscapeRight);
    const Rect landscape = controller->view()->frame();
    EXPECT_EQ(shell().midWebBar->frame(), (Rect{0, 0, landscape.width, landscape.height}));
    EXPECT_EQ(tab(0)->frame(), (Rect{0, 0, landscape.width, landscape.height}));
    EXPECT_TRUE(shell().botTabBar->isHidden());
    EXPECT_TRUE(shell().botTabBlk->isHidden());
    window->setDeviceOrientation(InterfaceOrientationPortrait);
    const Rect portrait = controller->view()->frame();
    // In portrait the page area starts 32 points down and gives up 75 points of height: 32 above
    // and the 43-point bottom strip below, the strip the open 96-point tab bar sits on.
    EXPECT_EQ(shell().midWebBar->frame(), (Rect{0, 32, portrait.width, portrait.height - 75}));
    EXPECT_FALSE(shell().botTabBar->isHidden()) << "the open tab bar shows again";
    EXPECT_EQ(shell().botTabBar->frame(), (Rect{0, portrait.height - 43 - 96, portrait.width, 96}));
}

TEST_F(CompanionShellTest, TouchesWhileAFieldEditsOnlyEndTheEditing) {
    start(3);
    // The field shows black text while editing and white text once editing ends.
    shell().topUrlField->becomeFirstResponder();
    EXPECT_EQ(shell().topUrlField->textColor(), (Color{0, 0, 0, 1}));
    // The tap only ends the editing. No bookmark opens, so there is still just the one empty tab.
    tapIcon(0);
    EXPECT_FALSE(shell().topUrlField->isFirstResponder());
    EXPECT_EQ(shell().topUrlField->textColor(), (Color{1, 1, 1, 1}));
    EXPECT_EQ(shell().arTabs.size(), 1u) << "no bookmark opened";
}

TEST_F(CompanionShellTest, GalleryAndPaymentsOpenOnlyWebAddresses) {
    // The launcher is created before start(), and its opened list records each address handed out.
    testkit::RecordingLauncher launcher;
    start(1);
    ASSERT_TRUE(shell().botGallery->tap());
    EXPECT_EQ(launcher.opened, std::vector<std::string>{host.gallery});
    // A file URL is refused, so the launcher still holds only the first address.
    host.gallery = "file:///etc/passwd";
    shell().botGallery->tap();
    EXPECT_EQ(launcher.opened.size(), 1u);

    // Payments loads its address in the empty tab with the payments configuration and adds a new
    // empty tab that uses the browser's configuration.
    ASSERT_TRUE(shell().botPay->tap());
    EXPECT_EQ(tab(0)->config(), host.paymentsConfig);
    EXPECT_EQ(tab(0)->headless()->loadedURLs().back(), host.tapzen);
    EXPECT_EQ(shell().arTabs.size(), 2u);
    EXPECT_EQ(tab(1)->config(), host.browserConfig) << "new tabs take the browser's configuration";
}

TEST_F(CompanionShellTest, RedirectShowsTheAddressAndTheScreensReachTheGrid) {
    start(2);
    // A redirect writes its address into the field.
    controller->redirect("http://redirected.test/");
    EXPECT_EQ(shell().topUrlField->text(), "http://redirected.test/");
    // The controller hands its screens to the host, and a refresh through them rebuilds the grid
    // from the host's current list.
    ASSERT_NE(host.screens, nullptr);
    host.list = siteBookmarks(5);
    host.screens->refreshBookmarks();
    EXPECT_EQ(shownTitles().size(), 5u);
}

TEST_F(CompanionShellTest, AViewUnloadRebuildsTheShellAndRefreshesTheGrid) {
    start(2);
    // Unloading the view drops the web view. loadView builds the shell again.
    controller->viewDidUnload();
    EXPECT_EQ(controller->getWebView(), nullptr);
    controller->loadView();
    // The list changes before the rebuilt grid's first refresh runs, so that refresh shows four
    // titles. The current web view is the first tab again.
    host.list = siteBookmarks(4);
    platform::RunLoop::advance(0);
    EXPECT_EQ(shownTitles().size(), 4u);
    EXPECT_EQ(controller->getWebView(), tab(0));
}

}  // namespace
