// The companion browser's favourites, title editing, deletion, web and speech search and the
// push settings page, on the headless view layer and virtual time.
#include "CompanionShellFixture.h"

#include "core/bridge/CommandRegistry.h"
#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroCommand.h"
#include "core/companion/BookmarkConfig.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "core/companion/BookmarkSaving.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

using namespace platform::ui;
using platform::RunLoop;

namespace {

// A fully opaque red pixel as Image::pixel reports it; the top byte is the one the shadow check
// below reads to tell a painted pixel from an empty one.
constexpr std::uint32_t kRed = 0xFFFF0000;

// The notification command of the push view, recording what the settings page asks of it on
// its worker threads, and answering as the test says.
class RecordingNotification : public VantoroCommand, public PushNotificationCommand {
public:
    std::string strPushUser() const override { return "ann"; }
    // Device registration and the refresh do nothing here: the settings tests look only at the
    // per-application calls recorded below.
    void registerDevice(const std::optional<std::string>&, bool, const std::optional<std::string>&) override {}
    void updatePushNotifications() override {}
    // Records the call as one string, for example "registerDeviceForApp CAFE app10", which the
    // settings tests compare word for word, and answers with the current value of agrees.
    bool registerDeviceForApp(const std::string& token, const std::string& app) override {
        return record("registerDeviceForApp " + token + " " + app);
    }
    bool deletePushUserForApp(const std::string& app) override { return record("deletePushUserForApp " + app); }
    // Returns whatever the test stored; startWithApplications gives app11 a count of 4.
    std::map<std::string, int> getCountsPerBookmark() override { return counts; }
    // Returns a copy taken under the lock, because the settings page makes its calls on worker
    // threads while the test thread reads.
    std::vector<std::string> recorded() const {
        std::lock_guard lock(mutex);
        return calls;
    }

    // Atomic because worker threads read it; set to false, every recorded call reports a refusal,
    // which ARefusedSwitchReturnsToItsFormerState relies on.
    std::atomic<bool> agrees = true;
    std::map<std::string, int> counts;

private:
    // Appends the call and reads the answer in one locked step, so calls from several workers keep
    // an order and none is lost.
    bool record(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
        return agrees;
    }
    // Mutable so that the const recorded() can still lock it.
    mutable std::mutex mutex;
    std::vector<std::string> calls;
};

// Stands for the recognizer: the test plays its delegate's part.
struct FakeSpeech : CompanionShell::SpeechSearch {
    // Only counts calls, so a test can check that the shell stopped or cancelled the recording;
    // results come from the test through the kept delegate.
    void stopRecording() override { ++stops; }
    void cancel() override { ++cancels; }
    int stops = 0;
    int cancels = 0;
};

class CompanionFavoritesTest : public CompanionShellTest {
protected:
    // The folder tests create a directory at this path to make every save fail.
    std::filesystem::path savedList() const { return documents.documents() / "bookmarks.dat"; }
    // A missing or unreadable file gives an empty list rather than an error, so tests can index
    // into the result without checking.
    std::vector<BookmarkPtr> saved() const { return BookmarkArchive::read(savedList()).value_or(std::vector<BookmarkPtr>{}); }

    // A page of one colour, loaded in the current tab from the grid's first icon.
    void showSolidPage() {
        // Opens the first bookmark, paints its view red, ends the load and the slide animation, so
        // the favourite's picture is all red where the page shows.
        tapIcon(0);
        tab(0)->setBackgroundColor({1, 0, 0, 1});
        finishLoad(tab(0));
        slideDone();
    }

    // A long press on the grid, released where it began.
    void longPress(Point point) {
        shell().homeTouches->touch(TouchPhase::Began, point.x, point.y);
        // One second of virtual time lets the long-press timer fire; the zero advance then runs
        // what it posted before the release arrives.
        RunLoop::advance(1.0);
        RunLoop::advance(0);
        // Released at the same point, so the release is not also taken as a drag.
        shell().homeTouches->touch(TouchPhase::Ended, point.x, point.y);
        RunLoop::advance(0);
    }
    // The midpoint of the frame: a frame at x 10 with width 80 gives x 50.
    static Point centre(const View& view) {
        const Rect frame = view.frame();
        return {frame.x + frame.width / 2, frame.y + frame.height / 2};
    }
    // One flag per delete button, true when shown; the deletion tests compare nine entries, one
    // per button in shell().homeDels.
    std::vector<bool> deleteButtonsShown() {
        std::vector<bool> shown;
        for (const auto& button : shell().homeDels) shown.push_back(!button->isHidden());
        return shown;
    }

    void useFakeSpeech() {
        // Replaces the shell's recognizer factory: each delegate is kept so the test can deliver
        // results, and the number of fakes counts how many recordings the shell started.
        shell().makeRecognizer = [this](speech::Recognizer::Delegate delegate) {
            delegates.push_back(std::move(delegate));
            recognizers.push_back(std::make_shared<FakeSpeech>());
            return recognizers.back();
        };
    }
    void finishSpeech(const std::vector<std::string>& texts, const std::string& suggestion, const std::string& error) {
        std::vector<speech::Hypothesis> results;
        // Each text becomes a hypothesis with the same second field; the order is kept, and the
        // first one is the text the shell searches for.
        for (const auto& text : texts) results.push_back({text, -1});
        // Both callbacks go to the newest delegate, recording end first, as a recognizer reports
        // them; the zero advance then runs the shell's handling on the run loop.
        delegates.back().didFinishRecording();
        delegates.back().didFinish(results, suggestion, error);
        RunLoop::advance(0);
    }

    // Parallel to recognizers: entry n is the delegate handed to the n-th recognizer made.
    std::vector<speech::Recognizer::Delegate> delegates;
    std::vector<std::shared_ptr<FakeSpeech>> recognizers;
};

// --- favourites

TEST_F(CompanionFavoritesTest, TheShownPageBecomesAFavouriteWithItsPictureInTheSavedList) {
    start(2);
    // With only the grid shown there is no page to add: the list stays at two and no file is
    // written.
    controller->onAddFavorite();
    RunLoop::advance(0);
    EXPECT_EQ(shell().arAllBookmarks.size(), 2u) << "nothing to add on the grid";
    EXPECT_FALSE(std::filesystem::exists(savedList()));

    showSolidPage();
    // The picture is made after a run-loop turn, which is why the checks on homePics and the saved
    // image follow the advance.
    controller->onAddFavorite();
    RunLoop::advance(0);  // the page's picture
    ASSERT_EQ(shell().arAllBookmarks.size(), 3u);
    const auto added = shell().arAllBookmarks.back();
    EXPECT_EQ(added->url, "http://site1.test/");
    EXPECT_EQ(added->name, "site1.test");
    EXPECT_TRUE(added->isUserFav);
    EXPECT_EQ(host.list.size(), 3u) << "the delegate's list has it too";
    EXPECT_EQ(shell().botFav->currentImage(), shellPicture("button_favorites_on.png"));
    EXPECT_NE(shell().homePics[2]->picture(), nullptr);

    const auto list = saved();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[2]->isUserFav);
    EXPECT_EQ(list[2]->url, "http://site1.test/");
    const Image picture = Image::decode(list[2]->uiImage, "favourite");
    EXPECT_EQ(picture.width(), 104);
    EXPECT_EQ(picture.height(), 104);
}

// The list cannot be saved (a folder stands where its file goes): the favourite shows, the user is
// told so once, and the next change that can be saved saves the favourite with it.
TEST_F(CompanionFavoritesTest, AFavouriteWhoseSaveFailsIsToldOfOnceAndSavedByTheNextSave) {
    start(2);
    // A directory with a child where the list file goes makes each write fail until it is removed.
    std::filesystem::create_directories(savedList() / "in-the-way");
    showSolidPage();
    const auto addFavourite = [this] {
        controller->onAddFavorite();
        RunLoop::advance(0);
    };
    // Dismisses each visible alert with its first button and returns them, so each call sees only
    // alerts raised since the one before.
    const auto alertsShown = [] {
        const auto alerts = AlertView::visibleAlerts();
        for (const auto& alert : alerts) alert->pressButton(0);
        return alerts;
    };
    addFavourite();
    ASSERT_EQ(shell().arAllBookmarks.size(), 3u) << "the favourite shows";
    const auto alerts = alertsShown();
    ASSERT_EQ(alerts.size(), 1u) << "the failed save was not told";
    EXPECT_EQ(alerts[0]->title(), BookmarkSaving::kAlertTitle);
    EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"OK"});
    // A second failure in a row raises no new alert.
    addFavourite();
    EXPECT_TRUE(alertsShown().empty()) << "told twice";

    // With the folder gone the next save succeeds and writes all five: the two start bookmarks and
    // the three adds, two of which failed to save; duplicates of one page are kept.
    std::filesystem::remove_all(savedList());
    addFavourite();
    EXPECT_TRUE(alertsShown().empty());
    const auto list = saved();
    ASSERT_EQ(list.size(), 5u) << "the favourites that could not be saved were not saved later";
    EXPECT_TRUE(list[2]->isUserFav);
    EXPECT_EQ(list[2]->url, "http://site1.test/");

    // Breaking the path again after a good save must bring the alert back once.
    std::filesystem::remove(savedList());
    std::filesystem::create_directories(savedList() / "in-the-way");
    addFavourite();
    EXPECT_EQ(alertsShown().size(), 1u) << "a failure after a save that succeeded is told again";
    // Removes the folder and saves once more, so the test ends with a list file and no directory
    // in its place.
    std::filesystem::remove_all(savedList());
    addFavourite();
}

TEST_F(CompanionFavoritesTest, TheFavouritesPictureIsThePageOverTheShadow) {
    // A 320 by 400 page, all red, is scaled into the 104 by 104 favourite picture.
    Image page(320, 400);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) page.setPixel(x, y, kRed);
    const Image picture = Image::decode(VantoroViewController::getFavImage(page), "favourite");
    ASSERT_EQ(picture.width(), 104);
    ASSERT_EQ(picture.height(), 104);
    // Points inside the page's area, from (4,4) to (99,99), must all be red.
    for (const auto& [x, y] : {std::pair{4, 4}, std::pair{99, 99}, std::pair{50, 50}, std::pair{4, 99}}) {
        EXPECT_EQ(picture.pixel(x, y), kRed) << x << "," << y;
    }
    // Around the page's picture the shadow shows.
    const Image shadow = Image::read(testkit::TempDocuments::fixtureBundle() / "96x96_shadow.png");
    ASSERT_EQ(shadow.width(), 104);
    for (const auto& [x, y] : {std::pair{1, 50}, std::pair{50, 102}, std::pair{102, 50}, std::pair{3, 3}}) {
        // Checks a painted shadow pixel, so the equality below cannot pass on two empty pixels.
        EXPECT_NE(shadow.pixel(x, y) >> 24, 0u) << x << "," << y;
        EXPECT_EQ(picture.pixel(x, y), shadow.pixel(x, y)) << x << "," << y;
    }
    EXPECT_TRUE(VantoroViewController::getFavImage(Image()).empty()) << "no page, no picture";
}

TEST_F(CompanionFavoritesTest, APageStillLoadingIsAddedWithoutAPicture) {
    start(1);
    tapIcon(0);
    // The load has started and not finished, so no picture can be taken yet.
    tab(0)->headless()->simulateLoadStarted();
    // No run-loop advance: the favourite is added and saved at once, with an empty image.
    controller->onAddFavorite();
    ASSERT_EQ(shell().arAllBookmarks.size(), 2u) << "added at once";
    EXPECT_TRUE(shell().arAllBookmarks.back()->uiImage.empty());
    EXPECT_EQ(saved().size(), 2u);
}

TEST_F(CompanionFavoritesTest, AFavouriteIsNamedByTheLastTwoLabelsOfItsHost) {
    struct Case {
        const char* address;
        const char* name;
    };
    const Case cases[] = {
        {"http://a.b.news.example/page?x=1", "news.example"},
        {"https://example.com/", "example.com"},
        {"http://localhost:8080/", "localhost"},
        {"http://127.0.0.1/index.html", "127.0.0.1"},
        {"http://[::1]:58888/", "::1"},
    };
    // Traced: "a.b.news.example" keeps its last two labels; a single label, an IPv4 address and a
    // bracketed IPv6 address stay whole, and ports are dropped.
    for (const Case& c : cases) EXPECT_EQ(VantoroViewController::favoriteName(c.address), c.name) << c.address;
}

// --- title editing

TEST_F(CompanionFavoritesTest, ALongPressOnAFavouritesTitleRenamesItAndSavesTheName) {
    start(6);
    // Only user favourites have editable titles, so slot 4 is made one before the long press.
    host.list[4]->isUserFav = true;
    const auto& title = shell().homeNames[4];  // row 1
    longPress(centre(*title));
    ASSERT_NE(shell().textBeingEdited, nullptr);
    const auto field = shell().textBeingEdited;
    EXPECT_EQ(field->text(), "Site 5");
    // The field takes the label's place exactly, and the label is hidden under it.
    EXPECT_EQ(field->frame(), title->frame());
    EXPECT_TRUE(field->isFirstResponder()) << "the release inside the field keeps the edit";
    EXPECT_TRUE(field->isBold());
    EXPECT_EQ(field->alignment(), TextAlignment::Center);
    EXPECT_TRUE(title->isHidden());
    // 0.4 seconds lets the grid's move animation finish; one row above slot 4 moves it by 123.
    RunLoop::advance(0.4);
    EXPECT_EQ(shell().homeView->frame().y, -123) << "the grid moves up by the rows above";

    // A long press on another favourite's title during the edit starts no second one.
    host.list[0]->isUserFav = true;
    // A second favourite's title, pressed while the first edit is open, must leave the edit, its
    // label and this title as they are.
    const Point other = centre(*shell().homeNames[0]);
    shell().homeTouches->touch(TouchPhase::Began, other.x, other.y);
    RunLoop::advance(1.0);
    EXPECT_EQ(shell().textBeingEdited, field);
    EXPECT_EQ(shell().labelBeingEdited, title);
    EXPECT_FALSE(shell().homeNames[0]->isHidden());
    // Released inside the open field, which keeps the edit going.
    shell().homeTouches->touch(TouchPhase::Ended, centre(*field).x, centre(*field).y);
    EXPECT_EQ(shell().textBeingEdited, field) << "released inside the field";

    field->typeText("My news");
    // Return ends the edit: after the animation the field is removed, the label shows the new
    // name, the grid returns to 0 and the list is saved.
    field->pressReturn();
    RunLoop::advance(0.4);
    EXPECT_EQ(shell().textBeingEdited, nullptr);
    EXPECT_EQ(field->superview(), nullptr);
    EXPECT_FALSE(title->isHidden());
    EXPECT_EQ(title->text(), "My news");
    EXPECT_EQ(shell().homeView->frame().y, 0);
    const auto list = saved();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[4]->name, "My news");
}

// On a tablet the grid moves only for the titles from the fourth row on.
TEST_F(CompanionFavoritesTest, ATabletGridMovesForTitlesFromTheFourthRow) {
    struct Case {
        std::size_t slot;
        double gridY;
    };
    // The expected moves fit four titles to a row with 123 points per row: slot 4 is row 1 and
    // slot 12 row 3, one row past the third, slot 16 row 4, two rows past.
    const Case cases[] = {{4, 0}, {12, -123}, {16, -246}};
    // The second argument starts the tablet layout, with 20 bookmarks to reach slot 16.
    start(20, true);
    for (const Case& c : cases) {
        host.list[c.slot]->isUserFav = true;
        longPress(centre(*shell().homeNames[c.slot]));
        ASSERT_NE(shell().textBeingEdited, nullptr) << c.slot;
        RunLoop::advance(0.4);
        EXPECT_EQ(shell().homeView->frame().y, c.gridY) << c.slot;
        // Each edit is ended before the next case so every long press starts a new edit.
        shell().textBeingEdited->pressReturn();
        RunLoop::advance(0.4);
        EXPECT_EQ(shell().homeView->frame().y, 0) << c.slot;
    }
}

TEST_F(CompanionFavoritesTest, ATouchOutsideEndsTheEditAndOtherTitlesCannotBeEdited) {
    start(3);
    longPress(centre(*shell().homeNames[1]));
    // Slot 1 is not a favourite, so the long press opens no field and its title stays shown.
    EXPECT_EQ(shell().textBeingEdited, nullptr) << "not a favourite";
    EXPECT_FALSE(shell().homeNames[1]->isHidden());

    host.list[1]->isUserFav = true;
    longPress(centre(*shell().homeNames[1]));
    ASSERT_NE(shell().textBeingEdited, nullptr);
    shell().textBeingEdited->typeText("Renamed");
    // A short touch on the grid outside the field ends the edit, keeping and saving the typed
    // text.
    touchGrid({150, 420}, {152, 420});
    EXPECT_EQ(shell().textBeingEdited, nullptr);
    EXPECT_EQ(shell().homeNames[1]->text(), "Renamed");
    EXPECT_EQ(saved().at(1)->name, "Renamed");
}

// A push "View" or a handed-over address downloads an application while the title is edited:
// the grid turns to the download's page, and the edit still names the favourite it began with.
TEST_F(CompanionFavoritesTest, ATitleEditedWhileADownloadTurnsTheGridRenamesTheEditedFavouriteOnly) {
    start(10);
    host.list[1]->isUserFav = true;
    // An installed application with no package yet, so running it starts a download.
    auto shop = std::make_shared<Bookmark>();
    shop->name = "Shop";
    shop->appname = "shop";
    shop->relname = "1.0";
    shop->isInstalled = true;
    shop->appconfig = std::make_shared<AppConfig>();
    shop->appconfig->appName = "shop";
    shop->appconfig->relName = "1.0";
    shop->appconfig->appType = "APP";
    // Index 10; the second page starts at index 9, so this is its slot 1, the same slot as the
    // title being edited.
    host.list.push_back(shop);  // the 11th: slot 1 of the second page
    controller->refreshBookmarks();
    longPress(centre(*shell().homeNames[1]));
    ASSERT_NE(shell().textBeingEdited, nullptr);

    host.screens->onRunApp(shop);  // no package yet: it downloads
    RunLoop::advance(0);
    // The grid has turned to the page starting at index 9.
    ASSERT_EQ(shell().startIndex, 9) << "the grid shows the download";
    shell().textBeingEdited->typeText("Mine");
    shell().textBeingEdited->pressReturn();
    RunLoop::advance(0.4);

    // The name goes to the bookmark the edit began on, index 1, not to the shop now shown in slot
    // 1.
    EXPECT_EQ(host.list[1]->name, "Mine");
    EXPECT_EQ(shop->name, "Shop");
    const auto list = saved();
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[1]->name, "Mine");
    EXPECT_EQ(list[10]->name, "Shop");
}

// A favourite deleted while its title was edited takes the new name with it: nothing is renamed.
TEST_F(CompanionFavoritesTest, ATitleWhoseFavouriteWentDuringTheEditRenamesNothing) {
    start(3);
    host.list[1]->isUserFav = true;
    longPress(centre(*shell().homeNames[1]));
    ASSERT_NE(shell().textBeingEdited, nullptr);
    // The edited favourite is removed from the list while its field is still open.
    host.list.erase(host.list.begin() + 1);
    controller->refreshBookmarks();
    shell().textBeingEdited->typeText("Gone");
    shell().textBeingEdited->pressReturn();
    RunLoop::advance(0.4);
    // The typed name is dropped: the remaining titles keep their names and no save happens.
    EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Site 1", "Site 3"}));
    EXPECT_FALSE(std::filesystem::exists(savedList()));
}

// --- deletion

TEST_F(CompanionFavoritesTest, ALongPressShowsTheDeleteButtonsOfDeletableBookmarksFor14Seconds) {
    start(5);
    // A favourite and an installed application can be deleted; the installed featured bookmark and
    // the plain sites cannot.
    host.list[0]->isUserFav = true;
    host.list[1]->isInstalled = true;
    host.list[2]->isInstalled = true;
    host.list[2]->isFeatured = true;
    // The long press may land on any picture; it shows the delete buttons of every deletable
    // bookmark, not only this one.
    longPress(centre(*shell().homePics[3]));
    EXPECT_EQ(deleteButtonsShown(), (std::vector<bool>{true, true, false, false, false, false, false, false, false}));
    // The release after the long press opens no page and leaves the web bar hidden.
    EXPECT_EQ(shell().arTabs.size(), 1u) << "the release opens nothing";
    EXPECT_TRUE(shell().midWebBar->isHidden());

    // At 13.5 seconds the buttons are still shown; one more second, 14.5 in all, hides them all.
    RunLoop::advance(13.5);
    EXPECT_FALSE(shell().homeDels[0]->isHidden());
    RunLoop::advance(1);
    EXPECT_EQ(deleteButtonsShown(), std::vector<bool>(9, false));
}

TEST_F(CompanionFavoritesTest, TheDeleteButtonAsksAndOnlyYesDeletes) {
    start(3);
    host.list[1]->isInstalled = true;
    // The question names the bookmark by its appname.
    host.list[1]->appname = "news.app";
    longPress(centre(*shell().homePics[0]));
    ASSERT_TRUE(shell().homeDels[1]->tap());
    const auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Delete WebApp/Site");
    EXPECT_EQ(alerts[0]->message(), "Are you sure you want to delete news.app?");
    EXPECT_EQ(alerts[0]->buttonTitles(), (std::vector<std::string>{"YES", "NO"}));
    // The bookmark in question is held in delBookmark while the alert is open and cleared by
    // either answer.
    EXPECT_EQ(shell().delBookmark, host.list[1]);
    // Button 1 is NO: nothing reaches host.deletions and the grid keeps all three titles.
    alerts[0]->pressButton(1);
    EXPECT_EQ(shell().delBookmark, nullptr);
    EXPECT_TRUE(host.deletions.empty()) << "NO deletes nothing";
    EXPECT_EQ(shell().arAllBookmarks.size(), 3u);
    EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Site 1", "Site 2", "Site 3"}));

    // The buttons are still shown: a second press, answered YES.
    ASSERT_TRUE(shell().homeDels[1]->tap());
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    // Button 0 is YES: the bookmark is handed to the host to delete.
    AlertView::visibleAlerts()[0]->pressButton(0);
    EXPECT_EQ(host.deletions, std::vector<BookmarkPtr>{host.list[1]});
    EXPECT_EQ(shell().delBookmark, nullptr);
}

// Its package downloads and installs under the grid: deleting it would leave the install's folders
// behind, or run what was deleted.
TEST_F(CompanionFavoritesTest, ABookmarkWhosePackageDownloadsCannotBeDeleted) {
    start(3);
    host.list[1]->isInstalled = true;
    host.list[1]->appname = "news.app";
    // A bookmark whose package is downloading gets no delete button.
    host.list[1]->isDownloading = true;
    longPress(centre(*shell().homePics[0]));
    EXPECT_EQ(deleteButtonsShown(), std::vector<bool>(9, false));

    // A download that starts while the question is open: YES deletes nothing.
    host.list[1]->isDownloading = false;
    longPress(centre(*shell().homePics[0]));
    ASSERT_TRUE(shell().homeDels[1]->tap());
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    // The download starts while the question is open; YES is checked against the bookmark's state
    // at answer time, so nothing is deleted.
    host.list[1]->isDownloading = true;
    AlertView::visibleAlerts()[0]->pressButton(0);
    EXPECT_TRUE(host.deletions.empty());
}

// --- web search

TEST_F(CompanionFavoritesTest, OpeningAndClosingTheSearchFieldSwapsTheButtons) {
    start(1);
    const Rect addressField = shell().topUrlField->frame();
    const Rect collapsed = shell().topSearchField->frame();
    // Opening the search swaps Favourites for Speak and the address field for the search field at
    // once.
    ASSERT_TRUE(shell().topOpenSearch->tap());
    EXPECT_TRUE(shell().bSearching);
    EXPECT_TRUE(shell().botFav->isHidden());
    EXPECT_FALSE(shell().botSpeak->isHidden());
    EXPECT_TRUE(shell().topUrlField->isHidden());
    EXPECT_FALSE(shell().topSearchField->isHidden());
    EXPECT_EQ(shell().topOpenSearch->currentImage(), shellPicture("button_search_on.png"));
    // Once the slide ends the search field has grown to the address field's frame.
    slideDone();
    EXPECT_EQ(shell().topSearchField->frame(), addressField);

    // Closing swaps the bottom buttons back at once, but bSearching stays true until the shrinking
    // animation ends.
    ASSERT_TRUE(shell().topOpenSearch->tap());
    EXPECT_FALSE(shell().botFav->isHidden());
    EXPECT_TRUE(shell().botSpeak->isHidden());
    EXPECT_TRUE(shell().bSearching) << "until the field has shrunk";
    slideDone();
    EXPECT_FALSE(shell().bSearching);
    EXPECT_EQ(shell().topSearchField->frame(), collapsed);
    EXPECT_FALSE(shell().topUrlField->isHidden());
    EXPECT_EQ(shell().topOpenSearch->currentImage(), shellPicture("button_search.png"));
}

TEST_F(CompanionFavoritesTest, ASearchOpensTheEncodedQueryOnTheSearchHost) {
    start(1);
    ASSERT_TRUE(shell().topOpenSearch->tap());
    // Space is encoded as %20 and the ampersand as %26, so the query cannot split into two
    // parameters.
    shell().topSearchField->typeText("a b&c");
    shell().topSearchField->pressReturn();
    EXPECT_EQ(tab(0)->currentURL(), "http://search.test/search?q=a%20b%26c");
    // The empty first tab takes the search, and a new empty tab is added after it.
    EXPECT_EQ(shell().arTabs.size(), 2u) << "the empty tab had no request: a new empty one follows";
    slideDone();
    EXPECT_FALSE(shell().bSearching) << "opening the page closes the search field";

    // Once a page has loaded, a search reuses its tab and adds no new one.
    finishLoad(tab(0));
    ASSERT_TRUE(shell().topOpenSearch->tap());
    shell().topSearchField->typeText("more");
    shell().topSearchField->pressReturn();
    EXPECT_EQ(tab(0)->currentURL(), "http://search.test/search?q=more");
    EXPECT_EQ(shell().arTabs.size(), 2u) << "the page's tab takes the search";
}

TEST_F(CompanionFavoritesTest, ASearchHostThatIsNoWebAddressOpensNothing) {
    start(1);
    // A search host with a file scheme opens nothing: the tab stays empty and no tab is added.
    host.searchEngine = "file:///etc";
    shell().topSearchField->setText("passwd");
    controller->onDoSearch();
    EXPECT_TRUE(tab(0)->currentURL().empty());
    EXPECT_EQ(shell().arTabs.size(), 1u);
}

// --- speech search

TEST_F(CompanionFavoritesTest, SpokenWordsAreSearchedFor) {
    start(1);
    useFakeSpeech();
    ASSERT_TRUE(shell().topOpenSearch->tap());
    ASSERT_TRUE(shell().botSpeak->tap());
    EXPECT_FALSE(shell().speakView->isHidden());
    // The recognizer is made on a timer, so none exists until the run loop turns.
    EXPECT_TRUE(recognizers.empty()) << "made on a timer";
    RunLoop::advance(0);
    ASSERT_EQ(recognizers.size(), 1u);
    // A second request while recording makes no second recognizer.
    controller->onSpeech();
    RunLoop::advance(0);
    EXPECT_EQ(recognizers.size(), 1u) << "not while recording";

    // Done stops the recognizer; the recording-finished callback then shows the processing logo.
    ASSERT_TRUE(shell().speakDone->tap());
    EXPECT_EQ(recognizers[0]->stops, 1);
    delegates[0].didFinishRecording();
    EXPECT_EQ(shell().speakLogo->image(), shellPicture("speak_processing_icon.png"));
    // Two hypotheses: the first one is put in the search field and searched for.
    finishSpeech({"weather today", "whether to day"}, "", "");
    EXPECT_TRUE(shell().speakView->isHidden());
    EXPECT_FALSE(shell().bRecording);
    EXPECT_EQ(shell().topSearchField->text(), "weather today");
    EXPECT_EQ(tab(0)->currentURL(), "http://search.test/search?q=weather%20today");
}

TEST_F(CompanionFavoritesTest, NothingHeardAsksAgainAndAnErrorClosesThePanel) {
    start(1);
    useFakeSpeech();
    controller->onSpeech();
    RunLoop::advance(0);
    // No results but a suggestion: the suggestion is shown as the alert's message.
    finishSpeech({}, "Speak more clearly", "");
    const auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Speech Recognition Error");
    EXPECT_EQ(alerts[0]->message(), "Speak more clearly");
    EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"OK"});
    // OK starts a new recording with a second recognizer and keeps the panel open.
    alerts[0]->pressButton(0);
    EXPECT_EQ(recognizers.size(), 2u) << "a new recognizer listens";
    EXPECT_FALSE(shell().speakView->isHidden());
    EXPECT_FALSE(shell().speakCancel->isHidden());

    // Cancel cancels the recognizer and marks the recording as cancelled; an error then closes the
    // panel and nothing is searched.
    ASSERT_TRUE(shell().speakCancel->tap());
    EXPECT_EQ(recognizers[1]->cancels, 1);
    EXPECT_TRUE(shell().bRecCancel);
    finishSpeech({}, "", "cancelled");
    EXPECT_TRUE(shell().speakView->isHidden());
    EXPECT_FALSE(shell().bRecording);
    EXPECT_TRUE(tab(0)->currentURL().empty());
    // After the error a new request starts a third recognizer.
    controller->onSpeech();
    RunLoop::advance(0);
    EXPECT_EQ(recognizers.size(), 3u) << "a new recording after the error";
}

// The platform's recognizer hears "yes" spoken by espeak-ng from the capture setting.
TEST_F(CompanionFavoritesTest, TheRealRecognizerSearchesForWhatItHeard) {
    const auto spoken = documents.root() / "yes.wav";
    const auto padded = documents.root() / "yes-padded.wav";
    // espeak-ng speaks "yes" into a wave file; sox pads it with 0.3 seconds of silence before and
    // 2 after.
    const std::string command =
        "espeak-ng -w '" + spoken.string() + "' yes && sox '" + spoken.string() + "' '" + padded.string() + "' pad 0.3 2";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The capture setting makes the platform's recognizer read this file as its input.
    platform::Settings::shared().replace({{"audio.capture", padded.string()}});
    start(1);
    controller->onSpeech();
    // The deadline is in real time because the recognition runs outside virtual time; each step
    // advances the run loop by 0.02.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (shell().bRecording && std::chrono::steady_clock::now() < deadline) RunLoop::advance(0.02);
    // The setting is reset before the assertions, because a failing ASSERT returns and would leave
    // the file as the capture for later tests.
    platform::Settings::shared().replace(nlohmann::json::object());
    ASSERT_FALSE(shell().bRecording);
    EXPECT_TRUE(shell().speakView->isHidden());
    EXPECT_FALSE(shell().topSearchField->text().empty());
    // Only a search is checked, not the exact word heard.
    EXPECT_TRUE(tab(0)->currentURL().starts_with("http://search.test/search?q=")) << tab(0)->currentURL();
}

// --- the settings page

class CompanionSettingsTest : public CompanionFavoritesTest {
protected:
    void startWithApplications() {
        // The token reaches the push service in each registration, as in "registerDeviceForApp
        // CAFE app10".
        host.token = "CAFE";
        start(0);
        host.list = siteBookmarks(12);
        // Indices 9, 10 and 11 become installed applications named app10, app11 and app12, by
        // index plus one.
        for (int index : {9, 10, 11}) {
            auto& bookmark = *host.list[index];
            bookmark.isInstalled = true;
            bookmark.appname = "app" + std::to_string(index + 1);
            bookmark.appconfig = std::make_shared<AppConfig>();
            bookmark.appconfig->appName = bookmark.appname;
        }
        host.list[10]->hasPushOn = true;
        notification->counts = {{"app11", 4}};
        // Binds the recording command to the push view and registers it under its class name, so
        // the settings page's calls reach it.
        notification->initWithWebView(controller->getPushView());
        controller->getPushView()->registerCommand(notification, PushNotificationCommand::kClassName);
        controller->refreshBookmarks();
        // A leftward drag turns the grid to the second page, which starts at index 9.
        touchGrid({250, 430}, {160, 430});  // the second page
        ASSERT_EQ(shell().startIndex, 9);
    }
    // The names of the visible settings rows, in order.
    std::vector<std::string> shownRows() {
        std::vector<std::string> rows;
        for (const auto& name : shell().settingsNames) {
            if (!name->isHidden()) rows.push_back(name->text());
        }
        return rows;
    }

    // The push service's answer comes back through the run loop.
    static void answered() {
        // Waits for the worker threads to finish within the given limit, then runs the reply they
        // posted to the run loop.
        ASSERT_TRUE(platform::Threads::joinAll(60));
        RunLoop::advance(0);
    }

    std::shared_ptr<RecordingNotification> notification = std::make_shared<RecordingNotification>();
};

TEST_F(CompanionSettingsTest, EachSwitchChangesTheBookmarkOfItsRow) {
    startWithApplications();
    // The settings button shows only because app11 has push on.
    EXPECT_FALSE(shell().botSettings->isHidden()) << "one application has push on";
    ASSERT_TRUE(shell().botSettings->tap());
    EXPECT_TRUE(shell().bSetShown);
    EXPECT_FALSE(shell().settingsView->isHidden());
    EXPECT_EQ(shell().botSettings->currentImage(), shellPicture(shell().setOnImage));
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Site 10", "Site 11", "Site 12"}));
    EXPECT_EQ(shell().settingsScrollView->contentSize().height, 367);
    EXPECT_FALSE(shell().settingsSwitches[0]->isOn());
    EXPECT_TRUE(shell().settingsSwitches[1]->isOn());

    // The flag is set and saved before the service answers; the registration then arrives with the
    // token and app10.
    ASSERT_TRUE(shell().settingsSwitches[0]->toggle());
    EXPECT_TRUE(host.list[9]->hasPushOn);
    EXPECT_TRUE(saved().at(9)->hasPushOn);
    answered();
    EXPECT_EQ(notification->recorded(), std::vector<std::string>{"registerDeviceForApp CAFE app10"});
    EXPECT_TRUE(shell().settingsSwitches[0]->isOn());

    EXPECT_FALSE(shell().homeBubbles[1]->isHidden());
    // Turning app11 off clears its message count and redraws the grid without its bubble, before
    // the service is asked.
    ASSERT_TRUE(shell().settingsSwitches[1]->toggle());
    EXPECT_FALSE(host.list[10]->hasPushOn);
    EXPECT_EQ(host.list[10]->messages, 0);
    EXPECT_TRUE(shell().homeBubbles[1]->isHidden()) << "the grid is redrawn without the bubble";
    EXPECT_FALSE(saved().at(10)->hasPushOn);
    answered();
    EXPECT_EQ(notification->recorded().back(), "deletePushUserForApp app11");
    EXPECT_FALSE(shell().settingsSwitches[1]->isOn());

    // The same button closes the page again.
    ASSERT_TRUE(shell().botSettings->tap());
    EXPECT_FALSE(shell().bSetShown);
    EXPECT_TRUE(shell().settingsView->isHidden());
}

// A reused row follows the list as it is now, even after the list grew before the rows.
TEST_F(CompanionSettingsTest, AReusedRowSwitchesTheBookmarkItShowsAfterTheListChanged) {
    startWithApplications();
    // Opening and closing the page first makes the rows exist before the list grows.
    controller->onSettings();
    controller->hideSettings();
    auto first = std::make_shared<Bookmark>(*host.list[0]);
    first->isInstalled = true;
    first->appname = "app0";
    first->appconfig = std::make_shared<AppConfig>();
    first->appconfig->appName = "app0";
    // A new first bookmark shifts every other one up by one index.
    host.list.insert(host.list.begin(), first);
    controller->refreshBookmarks();
    controller->onSettings();
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"app0", "app10", "app11", "Site 12"}));

    // The reused first row acts on the new first bookmark, not on the one at index 9 that it
    // showed before.
    ASSERT_TRUE(shell().settingsSwitches[0]->toggle());
    EXPECT_TRUE(host.list[0]->hasPushOn) << "app0, the bookmark the row shows";
    EXPECT_FALSE(host.list[9]->hasPushOn) << "the row's first bookmark";
    answered();
    EXPECT_EQ(notification->recorded(), std::vector<std::string>{"registerDeviceForApp CAFE app0"});
}

// A list that shrinks while the page is open leaves each switch on the bookmark its row shows.
TEST_F(CompanionSettingsTest, ASwitchActsOnTheBookmarkOfItsRowAfterTheListShrank) {
    startWithApplications();
    controller->onSettings();
    // The page stays open while index 9 goes, so app11 moves to index 9 and app12 to index 10.
    const auto removed = host.list[9];
    host.list.erase(host.list.begin() + 9);
    controller->refreshBookmarks();

    // Row 1 still shows app11, so only app11 is asked to stop and app12 keeps its state.
    ASSERT_TRUE(shell().settingsSwitches[1]->toggle());  // app11's row
    answered();
    EXPECT_FALSE(host.list[9]->hasPushOn) << "app11";
    EXPECT_FALSE(host.list[10]->hasPushOn) << "app12, now where app11 was";
    EXPECT_EQ(notification->recorded(), std::vector<std::string>{"deletePushUserForApp app11"});

    // Row 0's bookmark is no longer in the list: toggling it changes nothing and calls no service.
    ASSERT_TRUE(shell().settingsSwitches[0]->toggle());  // the row of the bookmark that went
    answered();
    EXPECT_FALSE(removed->hasPushOn);
    EXPECT_EQ(notification->recorded().size(), 1u);
}

// The switch shows its new state at once; the push service's refusal, heard later, takes it back.
TEST_F(CompanionSettingsTest, ARefusedSwitchReturnsToItsFormerState) {
    startWithApplications();
    notification->agrees = false;
    controller->onSettings();
    // Row 0 starts off and row 1 on, so both directions of a refusal are covered.
    for (std::size_t row : {0, 1}) {
        const auto& bookmark = host.list[9 + row];
        const bool former = bookmark->hasPushOn;
        ASSERT_TRUE(shell().settingsSwitches[row]->toggle());
        EXPECT_EQ(shell().settingsSwitches[row]->isOn(), !former) << row;
        EXPECT_EQ(bookmark->hasPushOn, !former) << row;
        // After the refusal the switch, the flag and the saved list all return to the former
        // state.
        answered();
        EXPECT_EQ(shell().settingsSwitches[row]->isOn(), former) << row;
        EXPECT_EQ(bookmark->hasPushOn, former) << row;
        EXPECT_EQ(saved().at(9 + row)->hasPushOn, former) << row;
    }
}

// Home, Tabs and Payments leave the settings page as its own button does.
TEST_F(CompanionSettingsTest, HomeTabsAndPaymentsCloseTheSettingsPageAndItsButton) {
    startWithApplications();
    // Member pointers pick each bottom button in turn; onHome puts the shell back on the grid
    // before each round.
    for (const auto button : {&CompanionShell::botHome, &CompanionShell::botTab, &CompanionShell::botPay}) {
        controller->onHome();
        ASSERT_TRUE(shell().botSettings->tap());
        ASSERT_TRUE(shell().bSetShown);
        ASSERT_TRUE((shell().*button)->tap());
        EXPECT_FALSE(shell().bSetShown);
        EXPECT_TRUE(shell().settingsView->isHidden());
        // Each way of leaving the page also sets the settings button back to its off image.
        EXPECT_EQ(shell().botSettings->currentImage(), shellPicture(shell().setOffImage));
    }
}

}  // namespace
