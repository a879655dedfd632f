/*
 * Tests the push message list that the master view controller presents. StoredMessages serves
 * messages from an in-memory vector filtered by application and records the ids it is told are
 * read, dropping those messages. Each test opens the list through showPushViewer with an
 * application configuration and the command, then works the table, the alerts and the rich
 * overlay. The checks read the rows, the alerts' texts, the read calls and the controller's flags.
 * TearDown dismisses any alert still shown, so no test finds one left from another.
 */
#include "MasterViewFixture.h"

#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/Bookmark.h"
#include "core/config/AppConfig.h"
#include "core/views/VantoroPushViewController.h"
#include "platform/ui/AlertView.h"

#include <algorithm>

using namespace platform::ui;

namespace {

// The notification command as the list sees it: the stored messages, and the ids it was told
// are read.
class StoredMessages : public PushNotificationCommand {
public:
    std::string strPushUser() const override { return "user"; }
    void registerDevice(const std::optional<std::string>&, bool, const std::optional<std::string>&) override {}
    void updatePushNotifications() override {}
    std::vector<VTSNotification> getAutoNotesForApp(const std::string& app) override {
        std::vector<VTSNotification> found;
        // Only notes whose target equals the application name are returned, in stored order.
        std::ranges::copy_if(notes, std::back_inserter(found), [&](const auto& note) { return note.target == app; });
        return found;
    }
    void readPushNotifications(const Arguments& arguments, const Options&) override {
        read.push_back(arguments.values());
        // Notes whose id, written as a decimal string, equals the first argument are erased, so
        // the next reload no longer lists the deleted message.
        std::erase_if(notes, [&](const auto& note) { return std::to_string(note.ident) == arguments.at(0); });
    }

    std::vector<VTSNotification> notes;
    std::vector<std::vector<std::string>> read;
};

VTSNotification message(std::int32_t ident, const std::string& text, bool rich = false, const std::string& app = "A") {
    VTSNotification note;
    note.ident = ident;
    note.message = text;
    note.target = app;
    note.isrich = rich;
    if (rich) note.richurl = "http://example.org/rich" + std::to_string(ident);
    return note;
}

class PushListTest : public MasterViewTest {
protected:
    void SetUp() override {
        MasterViewTest::SetUp();
        config = std::make_shared<AppConfig>();
        config->appName = "A";
        config->relName = "R";
        // Notes 7 and 8 belong to application A and note 9 to B, so the list for A has two rows.
        command->notes = {message(7, "Plain news"), message(8, "Rich news", true), message(9, "For B", false, "B")};
        start();
    }
    void TearDown() override {
        for (const auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(kNoButton);
    }

    std::shared_ptr<VantoroPushViewController> shownList() {
        // Null when nothing is presented modally or what is presented is not the push list.
        return std::dynamic_pointer_cast<VantoroPushViewController>(controller->modalViewController());
    }
    std::shared_ptr<VantoroPushViewController> openList() {
        controller->showPushViewer(config, command);
        auto list = shownList();
        EXPECT_NE(list, nullptr) << "no list presented";
        return list;
    }
    static std::shared_ptr<AlertView> onlyAlert() {
        const auto alerts = AlertView::visibleAlerts();
        // Null unless exactly one alert is visible, so a stray second alert fails the test.
        return alerts.size() == 1 ? alerts.front() : nullptr;
    }

    std::shared_ptr<AppConfig> config;
    std::shared_ptr<StoredMessages> command = std::make_shared<StoredMessages>();
};

TEST_F(PushListTest, PresentingRemembersTheListAndBuildsItsScreen) {
    const auto list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(controller->bPushShowing);
    EXPECT_EQ(controller->pushConfig, config);
    EXPECT_EQ(controller->pushNote.lock(), command);
    EXPECT_TRUE(controller->isPushListShown());
    EXPECT_EQ(list->myTableView->rowHeight(), 43);
    EXPECT_EQ(list->doneButton->currentTitle(), "Done");
    // The list turns only between the two portrait orientations.
    EXPECT_EQ(list->supportedInterfaceOrientations(),
              orientationMask(InterfaceOrientationPortrait) | orientationMask(InterfaceOrientationPortraitUpsideDown));
    EXPECT_FALSE(list->shouldAutorotateToInterfaceOrientation(InterfaceOrientationLandscapeLeft));

    // The edit button toggles the table's editing and shows "Done" while editing.
    ASSERT_TRUE(list->editButton->tap());
    EXPECT_TRUE(list->myTableView->isEditing()) << "edit mode reaches the table";
    EXPECT_EQ(list->editButton->currentTitle(), "Done");
    ASSERT_TRUE(list->editButton->tap());
    EXPECT_FALSE(list->myTableView->isEditing());
}

TEST_F(PushListTest, RowsShowTheApplicationsMessagesInTheirColours) {
    const auto list = openList();
    ASSERT_NE(list, nullptr);
    const auto& rows = list->myTableView->rows();
    ASSERT_EQ(rows.size(), 2u) << "only application A's messages";
    EXPECT_EQ(rows[0].title, "Plain news");
    EXPECT_EQ(rows[0].subtitle, "");
    EXPECT_EQ(rows[1].title, "Rich news");
    // Rich messages get the fixed subtitle and plain ones an empty one.
    EXPECT_EQ(rows[1].subtitle, "This is a multi-media message.");
    for (const auto& row : rows) {
        EXPECT_EQ(row.titleColor, (Color{0, 0, 0, 1}));
        EXPECT_EQ(row.subtitleColor, (Color{1, 0, 0, 1}));
        EXPECT_EQ(row.backgroundColor, (Color{1, 1, 1, 1}));
    }
}

TEST_F(PushListTest, ALoadingListShowsOneLoadingRowUntilReloadedAfterLoading) {
    const auto list = openList();
    ASSERT_NE(list, nullptr);
    // While bLoading is set, a reload shows a single "Loading..." row whatever the notes hold.
    list->bLoading = true;
    list->reload();
    EXPECT_EQ(list->myTableView->titles(), (std::vector<std::string>{"Loading..."}));
    command->notes.push_back(message(10, "Late news"));
    list->reload();
    EXPECT_EQ(list->myTableView->titles(), (std::vector<std::string>{"Loading..."})) << "still loading";
    ASSERT_TRUE(list->myTableView->selectRow(0));
    list->myTableView->setEditing(true);
    // Deleting the loading row asks nothing, because it stands for no message.
    EXPECT_TRUE(list->myTableView->pressDeleteButton(0));
    EXPECT_TRUE(AlertView::visibleAlerts().empty()) << "the loading row is no message";

    list->bLoading = false;
    list->reload();
    // The late note was appended after the two for A, so it shows last.
    EXPECT_EQ(list->myTableView->titles(), (std::vector<std::string>{"Plain news", "Rich news", "Late news"}));
}

// The push view's command, as the companion browser's screens find it.
class PushViewMessages : public VantoroCommand, public StoredMessages {};

// Without a window to present in, a list asked for as loading is simply not shown.
TEST_F(PushListTest, ALoadingListThatCannotBePresentedIsNotReachedFor) {
    const auto pushCommand = std::make_shared<PushViewMessages>();
    controller->getPushView()->registerCommand(pushCommand, PushNotificationCommand::kClassName);
    auto bookmark = std::make_shared<Bookmark>();
    bookmark->appconfig = config;
    // With the window gone there is nothing to present in. showPushList still returns true, but no
    // list appears.
    window.reset();
    EXPECT_TRUE(controller->showPushList(bookmark, true));
    EXPECT_EQ(shownList(), nullptr);
}

TEST_F(PushListTest, AListWithoutACommandShowsTheLoadingRow) {
    // Without a command the list has nothing to read and shows the loading row.
    controller->showPushViewer(config, nullptr);
    const auto list = shownList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->myTableView->titles(), (std::vector<std::string>{"Loading..."}));
}

TEST_F(PushListTest, DeletingAsksAndYesTellsTheCommandTheMessageIsRead) {
    command->notes = {message(7, "Only news")};
    const auto list = openList();
    ASSERT_NE(list, nullptr);

    ASSERT_TRUE(list->myTableView->swipeRow(0));
    ASSERT_TRUE(list->myTableView->pressDeleteButton(0));
    auto question = onlyAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title(), "Push Message");
    // The question repeats the message text before asking.
    EXPECT_EQ(question->message(), "Only news\n\nDo you want to delete this message?");
    EXPECT_EQ(question->buttonTitles(), (std::vector<std::string>{"YES", "NO"}));
    // Button 1 is NO: nothing is read and the row stays.
    ASSERT_TRUE(question->pressButton(1));
    EXPECT_TRUE(command->read.empty()) << "NO deletes nothing";
    EXPECT_EQ(list->myTableView->titles(), (std::vector<std::string>{"Only news"}));
    EXPECT_FALSE(list->delnote) << "the answer forgets the message asked about";

    list->myTableView->setEditing(true);
    ASSERT_TRUE(list->myTableView->pressDeleteButton(0));
    question = onlyAlert();
    ASSERT_NE(question, nullptr);
    // Closing without a button counts as NO.
    question->dismissWithClickedButtonIndex(kNoButton);
    EXPECT_TRUE(command->read.empty()) << "closing the question deletes nothing";

    ASSERT_TRUE(list->myTableView->pressDeleteButton(0));
    question = onlyAlert();
    ASSERT_NE(question, nullptr);
    // Button 0 is YES: the command is told id 7 is read, the note is erased, the reloaded table is
    // empty and bReload is set.
    ASSERT_TRUE(question->pressButton(0));
    EXPECT_EQ(command->read, (std::vector<std::vector<std::string>>{{"7"}}));
    EXPECT_TRUE(list->myTableView->rows().empty()) << "an empty list shows no rows";
    EXPECT_TRUE(list->bReload);
    EXPECT_FALSE(list->delnote);
}

// A reload while the question is open moves the rows; the answer still deletes the message
// asked about.
TEST_F(PushListTest, TheAnswerDeletesTheMessageAskedAboutAfterAReload) {
    const auto list = openList();
    ASSERT_NE(list, nullptr);
    // Row 1 is note 8, "Rich news".
    ASSERT_TRUE(list->myTableView->swipeRow(1));
    ASSERT_TRUE(list->myTableView->pressDeleteButton(1));
    // A note inserted first moves "Rich news" down a row before the answer comes.
    command->notes.insert(command->notes.begin(), message(5, "Earlier news"));
    list->reload();
    const auto question = onlyAlert();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->pressButton(0));
    // YES still reads id 8, the message asked about, not whatever now sits in row 1.
    EXPECT_EQ(command->read, (std::vector<std::vector<std::string>>{{"8"}}));
    EXPECT_EQ(list->myTableView->titles(), (std::vector<std::string>{"Earlier news", "Plain news"}));
    EXPECT_FALSE(list->bReload);
}

TEST_F(PushListTest, APlainMessageOpensInAnAlert) {
    const auto list = openList();
    ASSERT_NE(list, nullptr);
    // Row 0 is plain, so it opens in an OK alert over the list.
    ASSERT_TRUE(list->myTableView->selectRow(0));
    const auto alert = onlyAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Push Message");
    EXPECT_EQ(alert->message(), "Plain news");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"OK"}));
    EXPECT_EQ(shownList(), list) << "the list stays";
}

TEST_F(PushListTest, ARichMessageOpensTheOverlayAndItsCloseBringsTheListBack) {
    const auto list = openList();
    ASSERT_NE(list, nullptr);
    // Selecting the rich row dismisses the list, shows the overlay and keeps bPushShowing set so
    // that closing the overlay presents the list again.
    ASSERT_TRUE(list->myTableView->selectRow(1));
    EXPECT_EQ(controller->modalViewController(), nullptr) << "the list was not dismissed";
    EXPECT_TRUE(controller->bRichShowing);
    EXPECT_TRUE(controller->bPushShowing) << "the list comes back after the overlay";
    const auto close = layer(11);
    EXPECT_FALSE(close->isHidden());
    EXPECT_EQ(close->frame(), (Rect{0, 0, 36, 36}));
    // The rich web view at layer 2 loads the message's own address.
    EXPECT_EQ(webLayer(2)->headless()->loadedURLs().back(), "http://example.org/rich8");

    controller->onRichClose();
    const auto again = shownList();
    ASSERT_NE(again, nullptr) << "closing the overlay did not bring the list back";
    // The list presented again uses the same configuration and rows.
    EXPECT_EQ(again->config, config);
    EXPECT_EQ(again->myTableView->titles(), (std::vector<std::string>{"Plain news", "Rich news"}));
}

TEST_F(PushListTest, DoneDismissesTheListForGood) {
    const auto list = openList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->doneButton->tap());
    EXPECT_EQ(controller->modalViewController(), nullptr);
    // Done clears bPushShowing, so closing a later rich overlay presents nothing.
    EXPECT_FALSE(controller->bPushShowing);

    VTSNotification rich = message(8, "Rich news", true);
    controller->showRich(rich, config, {0, 0, 36, 36}, {0, 0, 36, 36});
    controller->onRichClose();
    EXPECT_EQ(controller->modalViewController(), nullptr) << "a rich message after Done brought the list back";
}

// The push view rebuilt: the list's command is gone, and choosing or deleting a message
// reaches nothing.
TEST_F(PushListTest, AListWhoseCommandHasGoneIgnoresSelectionAndDeletion) {
    const auto list = openList();
    ASSERT_NE(list, nullptr);
    // The weak pointer expiring shows that neither the test nor the controller still owns the
    // command.
    std::weak_ptr<StoredMessages> gone = command;
    command.reset();
    controller->pushNote.reset();
    ASSERT_TRUE(gone.expired());

    // With the command gone, selecting and deleting do nothing: no alert, no overlay, and the list
    // stays presented.
    ASSERT_TRUE(list->myTableView->selectRow(0));
    ASSERT_TRUE(list->myTableView->selectRow(1));
    list->myTableView->setEditing(true);
    ASSERT_TRUE(list->myTableView->pressDeleteButton(0));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(controller->modalViewController(), list);
    EXPECT_FALSE(controller->bRichShowing);
}

TEST_F(PushListTest, DismissingThePushListForgetsIt) {
    ASSERT_NE(openList(), nullptr);
    // Dismissing clears both the shown state and bPushShowing.
    controller->dismissPushList();
    EXPECT_FALSE(controller->isPushListShown());
    EXPECT_FALSE(controller->bPushShowing);
}

}  // namespace
