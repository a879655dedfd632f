// The companion browser's shell: building its views, and its share of a rotation.
#include "core/views/VantoroViewController.h"

#include "core/bridge/ContainerHost.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/CompanionHost.h"
#include "core/views/CompanionShell.h"
#include "platform/io/Bundle.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Window.h"

using namespace platform::ui;

namespace {

constexpr double kAddressBarHeight = 32;
constexpr double kTabletBarHeight = 48;
constexpr double kBottomBarHeight = 43;
constexpr double kTabBarHeight = 96;

}  // namespace

// --- building

void VantoroViewController::buildShell() {
    // Every make step below dereferences shell, so it is created first.
    shell = std::make_unique<CompanionShell>(*this);
    const bool tablet = tabletLayout;
    // A tablet grid holds 20 slots in 4 columns and 5 rows; a phone's holds 9 in 3 columns and 3
    // rows.
    shell->bookmarkMax = tablet ? 20 : 9;
    shell->bookmarkCols = tablet ? 4 : 3;
    shell->bookmarkRows = tablet ? 5 : 3;
    shell->tabMax = tablet ? 7 : 4;
    shell->orvineOnImage = tablet ? "ipad_icon_orvine_on.png" : "tab_orvine_on.png";
    shell->orvineOffImage = tablet ? "ipad_icon_orvine.png" : "tab_orvine.png";
    shell->tabOnImage = tablet ? "ipad_icon_tabs_on.png" : "tab_tabs_on.png";
    shell->tabOffImage = tablet ? "ipad_icon_tabs.png" : "tab_tabs.png";
    shell->setOnImage = tablet ? "ipad_icon_settings_on.png" : "tab_settings_on.png";
    shell->setOffImage = tablet ? "ipad_icon_settings.png" : "tab_settings.png";
    // Eight spinner frames, loading_tab_spinner_01.png through loading_tab_spinner_08.png; the
    // fixed 0 in the name fits only single-digit frames.
    for (int frame = 1; frame <= 8; ++frame) {
        shell->arTabSpinner.push_back(shellPicture("loading_tab_spinner_0" + std::to_string(frame) + ".png"));
    }
    // Views are added in this order, so later ones lie above earlier ones; the address bar goes
    // into the home view made by makeHomeGrid, and the speech panel, made last, covers everything.
    makeHomeGrid();
    makeAddressBar();
    makeBottomBar();
    makePageArea();
    makeTabs();
    makeSettingsAndPanel();
    makeSpeechPanel();

    auto* host = companionHost();
    const auto self = std::static_pointer_cast<VantoroViewController>(shared_from_this());
    // The screens are made once the views exist and handed to the companion host when there is
    // one.
    shell->screens = makeCompanionScreens(self);
    if (host) host->setCompanionScreens(shell->screens);
    if (orvineIsRestarting) {
        // On a restart the bookmarks are refreshed on a later run-loop turn, skipped if the
        // controller is gone by then.
        platform::RunLoop::after(0, [weak = std::weak_ptr<VantoroViewController>(self)] {
            if (const auto controller = weak.lock()) controller->refreshBookmarks();
        });
    }
}

std::shared_ptr<Button> VantoroViewController::shellButton(View& parent, const Rect& frame, const std::string& image,
                                                           void (VantoroViewController::*action)()) {
    // Makes the button with its picture and adds it to parent; a null action leaves it with no
    // handler.
    auto button = Button::create(frame);
    button->setImage(shellPicture(image));
    if (action) {
        // The handler holds the controller weakly and calls the member function on it.
        button->addAction(ControlEvent::TouchUpInside, [weak = weak_from_this(), action] {
            if (const auto self = std::static_pointer_cast<VantoroViewController>(weak.lock())) ((*self).*action)();
        });
    }
    parent.addSubview(button);
    return button;
}

void VantoroViewController::makeHomeGrid() {
    const Rect frame = mainApplicationFrame();
    auto& s = *shell;
    // The home view fills the main application frame and resizes with it.
    s.homeView = View::create({0, 0, frame.width, frame.height});
    s.homeView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    s.homeView->setBackgroundColor({0.333, 0.333, 0.333, 1.0});
    view()->addSubview(s.homeView);
    s.homeBkgBar = ImageView::create({0, 0, frame.width, frame.height});
    s.homeBkgBar->setImage(shellPicture(tabletLayout ? "base_bg_ipad.jpg" : "base_bg.jpg"));
    s.homeBkgBar->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    s.homeView->addSubview(s.homeBkgBar);
    makeBookmarks();
    // The page dots sit below the grid, at 984 on a tablet and 406 on a phone.
    s.homePages = PageControl::create({0, tabletLayout ? 984.0 : 406.0, frame.width, 10});
    s.homePages->setNumberOfPages(1);
    s.homeView->addSubview(s.homePages);
}

// The grid's slots, with the tags that tell them apart. The touch view lies above the icons
// and titles, so the grid's taps and swipes reach the controller, and below the buttons,
// which take their own.
void VantoroViewController::makeBookmarks() {
    auto& s = *shell;
    const bool tablet = tabletLayout;
    const int slots = static_cast<int>(s.bookmarkMax);
    for (int i = 0; i < slots; ++i) {
        // Slots fill row by row. On a phone slot 4 is column 1, row 1, at x 108 and y 158; on a
        // tablet slot 5 is at x 245 and y 283.
        const double column = i % s.bookmarkCols;
        const double row = i / s.bookmarkCols;
        const double x = tablet ? 174 * column + 71 : 104 * column + 4;
        const double y = tablet ? 178 * row + 105 : 123 * row + 35;
        auto icon = ImageView::create({x, y, 104, 104});
        // The tags, a base plus the slot index, tell one slot's views from another's.
        icon->setTag(CompanionShell::kIconTag + i);
        s.homeView->addSubview(icon);
        s.homePics.push_back(icon);
        auto title = Label::create({x, y + 107, 104, 16});
        title->setTag(CompanionShell::kTitleTag + i);
        title->setFont(12, true);
        title->setTextColor(kWhite);
        title->setBackgroundColor(kClear);
        title->setAlignment(TextAlignment::Center);
        s.homeView->addSubview(title);
        s.homeNames.push_back(title);
    }
    // The install bar lies over slot 0's title line, 107 below slot 0's icon on either layout.
    s.appInstall = ProgressView::create(ProgressViewStyle::Bar, tablet ? Rect{71, 212, 104, 16} : Rect{4, 142, 104, 16});
    s.appInstall->setHidden(true);
    s.homeView->addSubview(s.appInstall);

    s.homeTouches = TouchView::create({0, 0, s.homeView->frame().width, s.homeView->frame().height});
    s.homeTouches->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Only the start and end of a touch are forwarded; false marks them as the grid's, where the
    // tab bar passes true.
    s.homeTouches->onTouch = [this](TouchPhase phase, double x, double y) {
        if (phase == TouchPhase::Began) touchesBegan({x, y}, false);
        if (phase == TouchPhase::Ended) touchesEnded({x, y}, false);
    };
    s.homeView->addSubview(s.homeTouches);

    for (int i = 0; i < slots; ++i) {
        const Rect icon = s.homePics[i]->frame();
        // The message bubble overlaps the icon's top-right corner: slot 0 on a phone, with its
        // icon at 4, 35, gets a bubble at 78, 28.
        auto bubble = Button::create({icon.x + 74, icon.y - 7, 32, 36});
        bubble->setTag(CompanionShell::kBubbleTag + i);
        bubble->setImage(shellPicture("thumb_message_overlay.png"));
        bubble->setTitleColor(kBlack);
        bubble->setHidden(true);
        bubble->addAction(ControlEvent::TouchUpInside, [this, weak = std::weak_ptr<Button>(bubble)] {
            if (const auto pressed = weak.lock()) onPushMessages(*pressed);
        });
        s.homeView->addSubview(bubble);
        s.homeBubbles.push_back(bubble);
        // The delete button sits on the icon's top-left corner, hidden at first.
        auto remove = Button::create({icon.x, icon.y, 34, 34});
        remove->setTag(CompanionShell::kDeleteTag + i);
        remove->setImage(shellPicture("delete_favorite.png"));
        remove->setHidden(true);
        remove->addAction(ControlEvent::TouchUpInside, [this, weak = std::weak_ptr<Button>(remove)] {
            if (const auto pressed = weak.lock()) canDeleteApp(*pressed);
        });
        s.homeView->addSubview(remove);
        s.homeDels.push_back(remove);
    }
}

// The field's border lies behind the fields here: on the desktop a picture over a field would
// take its clicks.
void VantoroViewController::makeAddressBar() {
    auto& s = *shell;
    const bool tablet = tabletLayout;
    s.topUrlBkg = ImageView::create(tablet ? Rect{0, 0, 508, 48} : Rect{0, 0, 320, 32});
    s.topUrlBkg->setImage(shellPicture(tablet ? "field_border_search-ipad.png" : "field_border_search.png"));
    s.homeView->addSubview(s.topUrlBkg);

    s.topUrlField = TextField::create(tablet ? Rect{41, 14, 413, 21} : Rect{39, 5, 243, 21});
    s.topUrlField->setTextColor(kWhite);
    s.topUrlField->setFont(16);
    s.topUrlField->setText("http://");
    s.topUrlField->setReturnKeyTitle("Done");
    s.topUrlField->setClearButtonWhileEditing(true);
    // While editing, the field turns black on white; when editing ends it goes back to white text
    // on a clear background.
    s.topUrlField->shouldBeginEditing = [](TextField& field) {
        field.setTextColor(kBlack);
        field.setBackgroundColor(kWhite);
        return true;
    };
    s.topUrlField->didEndEditing = [](TextField& field) {
        field.setTextColor(kWhite);
        field.setBackgroundColor(kClear);
    };
    s.topUrlField->onReturn = [this](TextField& field) {
        const std::string address = field.text();
        field.resignFirstResponder();
        if (address == "http://") return;
        // As with a search, a new empty tab is added only when no page had been loaded before.
        const bool hadRequest = webView && !webView->currentURL().empty();
        showWeb(address);
        if (!hadRequest) addNewEmptyTab();
    };
    s.homeView->addSubview(s.topUrlField);

    // Starts collapsed at the address field's right end, the frame closeSearch shrinks it back to.
    s.topSearchField = TextField::create(tablet ? Rect{453, 14, 1, 21} : Rect{284, 5, 1, 21});
    s.topSearchField->setTextColor(kBlack);
    s.topSearchField->setBackgroundColor(kWhite);
    s.topSearchField->setHidden(true);
    s.topSearchField->onReturn = [this](TextField&) { onDoSearch(); };
    s.homeView->addSubview(s.topSearchField);

    s.topOpenSearch = shellButton(*s.homeView, tablet ? Rect{458, 9, 30, 32} : Rect{285, 0, 30, 32}, "button_search.png",
                                  &VantoroViewController::onOpenSearch);
    s.botFav = shellButton(*s.homeView, tablet ? Rect{9, 9, 30, 32} : Rect{5, 0, 30, 32}, "button_favorites.png",
                           &VantoroViewController::onAddFavorite);
    // The speak button takes the favorites button's frame; opening and closing search swap which
    // of the two is shown.
    s.botSpeak = shellButton(*s.homeView, s.botFav->frame(), "button_speak.png", &VantoroViewController::onSpeech);
    s.botSpeak->setHidden(true);
}

void VantoroViewController::makeBottomBar() {
    auto& s = *shell;
    const Rect frame = mainApplicationFrame();
    const bool tablet = tabletLayout;
    // On a tablet the bar is 260 wide at the top right, beside the 508-wide address bar; on a
    // phone it spans the bottom, 43 high.
    s.botWebBar = View::create(tablet ? Rect{508, 0, 260, kTabletBarHeight}
                                      : Rect{0, frame.height - kBottomBarHeight, frame.width, kBottomBarHeight});
    s.botWebBar->setBackgroundColor(kBlack);
    // The tablet bar keeps to the right edge on resizing; the phone bar stretches and keeps to the
    // bottom.
    s.botWebBar->setAutoresizingMask(tablet ? FlexibleLeftMargin : (FlexibleWidth | FlexibleTopMargin));
    view()->addSubview(s.botWebBar);

    const double height = tablet ? kTabletBarHeight : kBottomBarHeight;
    const double width = tablet ? 52 : 54;
    // at picks the x for the layout: the gallery button is at 134 on a phone and 52 on a tablet.
    const auto at = [&](double phoneX, double tabletX) { return Rect{tablet ? tabletX : phoneX, 0, width, height}; };
    const Rect whole{0, 0, s.botWebBar->frame().width, height};
    // Two overlapping views share the bar, app buttons and web buttons, with the web set hidden at
    // first; home and tabs go on the bar itself and show with either.
    s.botAppView = View::create(whole);
    s.botWebView = View::create(whole);
    s.botWebView->setHidden(true);
    s.botWebBar->addSubview(s.botAppView);
    s.botWebBar->addSubview(s.botWebView);
    s.botHome = shellButton(*s.botWebBar, at(9, 208), s.orvineOnImage, &VantoroViewController::onHome);
    s.botTab = shellButton(*s.botWebBar, at(72, 156), s.tabOffImage, &VantoroViewController::onTabs);
    s.botGallery = shellButton(*s.botAppView, at(134, 52), tablet ? "ipad_icon_gallery.png" : "tab_gallery.png",
                               &VantoroViewController::onGallery);
    s.botPay = shellButton(*s.botAppView, at(196, 104), tablet ? "ipad_icon_tapzen.png" : "tab_tapzen.png",
                           &VantoroViewController::onTapzen);
    s.botSettings = shellButton(*s.botAppView, at(258, 0), s.setOffImage, &VantoroViewController::onSettings);
    s.botSettings->setHidden(true);
    s.botBack = shellButton(*s.botWebView, at(134, 0), tablet ? "ipad_icon_back.png" : "button_back.png",
                            &VantoroViewController::onBack);
    s.botBack->setEnabled(false);
    // Reload and stop share one slot; both start hidden.
    s.botReload = shellButton(*s.botWebView, at(196, 52), tablet ? "ipad_icon_refresh.png" : "button_refresh.png",
                              &VantoroViewController::onRefresh);
    s.botReload->setHidden(true);
    s.botCancel = shellButton(*s.botWebView, at(196, 52), tablet ? "ipad_icon_stop.png" : "button_stop.png",
                              &VantoroViewController::onCancel);
    s.botCancel->setHidden(true);
    s.botFwd = shellButton(*s.botWebView, at(258, 104), tablet ? "ipad_icon_forward.png" : "button_forward.png",
                           &VantoroViewController::onForward);
    s.botFwd->setEnabled(false);
}

void VantoroViewController::makePageArea() {
    auto& s = *shell;
    s.midWebBar = View::create(pageAreaFrame());
    s.midWebBar->setHidden(true);
    view()->addSubview(s.midWebBar);
    // The first empty tab is added here so that tab 0 exists to be selected.
    addNewEmptyTab();
    setCurrentTab(0);
    const double width = view()->frame().width;
    // The spinner is centred across the width: 320 wide puts it at x 130.
    s.midWebSpinner = ActivityIndicator::create(ActivityIndicatorStyle::Gray, {(width - 60) / 2, 70, 60, 60});
    s.midWebSpinner->setHidden(true);
    view()->addSubview(s.midWebSpinner);
}

// The tab bar's slots; as on the grid, the touch view lies between the pictures and the
// delete buttons.
void VantoroViewController::makeTabs() {
    auto& s = *shell;
    const bool tablet = tabletLayout;
    const double width = view()->frame().width;
    // A dim layer over the page area, added before the tab bar so it lies behind it.
    s.botTabBlk = View::create(pageAreaFrame());
    s.botTabBlk->setBackgroundColor(kBlack);
    s.botTabBlk->setAlpha(0.66);
    s.botTabBlk->setHidden(true);
    view()->addSubview(s.botTabBlk);
    // The bar starts closed, with no height.
    s.botTabBar = View::create(tabBarFrame(false));
    s.botTabBar->setHidden(true);
    view()->addSubview(s.botTabBar);
    s.botTabBkg = ImageView::create({0, 0, width, kTabBarHeight});
    s.botTabBkg->setImage(shellPicture(tablet ? "tabs_bg_stretcher.jpg" : "tabs_bg.jpg"));
    s.botTabBar->addSubview(s.botTabBkg);
    s.tabPages = PageControl::create({0, 82, width, 10});
    s.botTabBar->addSubview(s.tabPages);
    s.botTabSel = ImageView::create({0, 3, 76, 76});
    s.botTabSel->setImage(shellPicture("curr_tab_frame.gif"));
    s.botTabSel->setHidden(true);
    s.botTabBar->addSubview(s.botTabSel);
    const int slots = static_cast<int>(s.tabMax);
    for (int i = 0; i < slots; ++i) {
        // Phone pictures step 80 from x 4, so slot 3 is at 244; tablet pictures step 107 from 26,
        // so slot 6 is at 668.
        auto picture = ImageView::create({(tablet ? 26.0 + 107 * i : 4.0 + 80 * i), 5, 72, 72});
        picture->setTag(CompanionShell::kTabPictureTag + i);
        picture->setHidden(true);
        s.botTabBar->addSubview(picture);
        s.tabPics.push_back(picture);
    }
    s.tabTouches = TouchView::create({0, 0, width, kTabBarHeight});
    s.tabTouches->onTouch = [this](TouchPhase phase, double x, double y) {
        if (phase == TouchPhase::Began) touchesBegan({x, y}, true);
        if (phase == TouchPhase::Ended) touchesEnded({x, y}, true);
    };
    s.botTabBar->addSubview(s.tabTouches);
    for (const auto& picture : s.tabPics) {
        // Each delete button's right edge, at x plus 48 plus 24, meets its picture's right edge;
        // its tag takes the picture's slot index.
        auto remove = Button::create({picture->frame().x + 48, 5, 24, 30});
        remove->setTag(CompanionShell::kTabDeleteTag + (picture->tag() - CompanionShell::kTabPictureTag));
        remove->setImage(shellPicture("delete_tab.png"));
        remove->setHidden(true);
        remove->addAction(ControlEvent::TouchUpInside, [this, weak = std::weak_ptr<Button>(remove)] {
            if (const auto pressed = weak.lock()) onDelTab(*pressed);
        });
        s.botTabBar->addSubview(remove);
        s.tabDels.push_back(remove);
    }
    s.botTabWin = ImageView::create(tablet ? Rect{327, 80, 113, 14} : Rect{128, 80, 64, 14});
    s.botTabWin->setImage(shellPicture(tablet ? "tab_dots_frame-7.png" : "tab_dots_frame.png"));
    s.botTabWin->setHidden(true);
    s.botTabBar->addSubview(s.botTabWin);
}

// The settings page and the application panel stay empty and hidden until their screens fill them.
void VantoroViewController::makeSettingsAndPanel() {
    auto& s = *shell;
    const Rect page = pageAreaFrame();
    s.settingsView = View::create(page);
    s.settingsView->setBackgroundColor({0.2, 0.2, 0.2, 1});
    s.settingsView->setHidden(true);
    view()->addSubview(s.settingsView);
    s.settingsHeader = ImageView::create(tabletLayout ? Rect{0, 0, 508, 48} : Rect{0, 0, page.width, 50});
    s.settingsHeader->setImage(shellPicture(tabletLayout ? "push_settings-mast-ipad.png" : "push_settings-mast.png"));
    s.settingsView->addSubview(s.settingsHeader);
    // The scroll view fills the page below the 50-high header.
    s.settingsScrollView = ScrollView::create({0, 50, page.width, page.height - 50});
    s.settingsView->addSubview(s.settingsScrollView);
    const Rect frame = mainApplicationFrame();
    s.appView = View::create({0, 0, frame.width, frame.height});
    s.appView->setHidden(true);
    view()->addSubview(s.appView);
    makeApp();
}

// --- layout

// Between the address bar and the bottom bar on a phone; below the top bar on a tablet. In
// landscape the page takes the whole height.
VantoroViewController::Rect VantoroViewController::pageAreaFrame() {
    const Rect bounds = view()->frame();
    if (!isPortrait(interfaceOrientation())) return {0, 0, bounds.width, bounds.height};
    if (tabletLayout) return {0, kTabletBarHeight, bounds.width, bounds.height - kTabletBarHeight};
    // A phone 480 high gives a page from y 32, 480 minus 32 minus 43 = 405 high.
    return {0, kAddressBarHeight, bounds.width, bounds.height - kAddressBarHeight - kBottomBarHeight};
}

// Open, the bar is 96 high just above the bottom bar (a tablet's at the top of the page area);
// closed, it has no height.
VantoroViewController::Rect VantoroViewController::tabBarFrame(bool open) {
    const Rect page = pageAreaFrame();
    const double height = open ? kTabBarHeight : 0;
    if (tabletLayout) return {0, page.y, page.width, height};
    // On that phone the open bar sits at y 341, from 32 plus 405 minus 96; closed, it is a
    // zero-height line at y 437.
    return {0, page.y + page.height - height, page.width, height};
}

void VantoroViewController::layoutPageArea() {
    auto& s = *shell;
    // Every page-area frame is worked out again from the current orientation, so a rotation moves
    // the page, its web view and the tab bar together.
    const Rect page = pageAreaFrame();
    s.midWebBar->setFrame(page);
    // The web view fills the page area in its own coordinates.
    if (webView) webView->setFrame({0, 0, page.width, page.height});
    // Even with bTabShown set, the dim layer and the tab bar show only in portrait.
    const bool tabBarShown = isPortrait(interfaceOrientation()) && s.bTabShown;
    s.botTabBlk->setFrame(page);
    s.botTabBlk->setHidden(!tabBarShown);
    s.botTabBar->setFrame(tabBarFrame(s.bTabShown));
    s.botTabBar->setHidden(!tabBarShown);
}

std::string shellPicture(const std::string& fileName) {
    // speak_icon.png splits at its last dot into the resource name speak_icon and the type png; an
    // empty string comes back when the bundle has no such resource.
    const auto dot = fileName.rfind('.');
    const auto path = platform::Bundle::main().pathForResource(fileName.substr(0, dot), fileName.substr(dot + 1));
    return path ? path->string() : std::string();
}

CompanionHost* companionHost() {
    ContainerHost* host = ContainerHost::shared();
    // Null unless a shared host exists, is in companion mode and is a CompanionHost.
    if (!host || !host->isCompanionMode()) return nullptr;
    return dynamic_cast<CompanionHost*>(host);
}

CompanionShell::~CompanionShell() {
    // The tabs' delegates are cleared so a tab that outlives the shell no longer calls into it.
    for (const auto& tab : arTabs) tab->setDelegate(nullptr);
}

void CompanionShell::TabLoads::didFailLoad(platform::WebView& webView, const std::string&) {
    // The error text is dropped; the controller is told only which web view failed.
    controller.pageFailed(webView);
}
