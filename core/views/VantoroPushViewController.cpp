/*
 * Builds the push-message list as a navigation bar with Edit and Done over a table. The table is
 * filled from the weakly held command's messages for the configured application name. Every table
 * and button callback reaches the controller through a weak reference, so a tap after the list is
 * gone does nothing. Selecting a row goes through messageAt to an alert or to the master
 * controller's rich overlay. Deleting a row asks in an alert whose answer arrives in
 * didDismissWithButtonIndex, which marks the message read and drops it from the cache.
 */
#include "core/views/VantoroPushViewController.h"

#include "core/bridge/PushNotificationCommand.h"
#include "core/config/AppConfig.h"
#include "core/views/VantoroViewController.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <string>

using namespace platform::ui;

namespace {

constexpr const char* kAlertTitle = "Push Message";
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBarBlue{0, 0.45, 1, 1};
constexpr double kBarButtonWidth = 70;
// The rich overlay's close button, in both orientations.
constexpr Rect kRichClose{0, 0, 36, 36};

std::shared_ptr<Button> barButton(const std::string& title, Rect frame) {
    auto button = Button::create(frame);
    button->setTitle(title);
    button->setTitleColor(kBarBlue);
    return button;
}

}  // namespace

VantoroPushViewController::~VantoroPushViewController() {
    // The alert can outlive the list, which is its raw delegate. Clearing the delegate keeps a
    // late answer from reaching a destroyed controller.
    if (deleteAlert_) deleteAlert_->setDelegate(nullptr);
}

void VantoroPushViewController::loadView() {
    const Rect frame = mainApplicationFrame();
    auto root = View::create(frame);
    root->setBackgroundColor(kWhite);
    setView(root);

    auto bar = makeNavigationBar(frame.width, "Push Messages");
    root->addSubview(bar);

    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // No subview callback holds the controller alive, so the controller's own buttons and table
    // form no ownership cycle with it.
    const auto self = [weakSelf] { return std::static_pointer_cast<VantoroPushViewController>(weakSelf.lock()); };
    editButton = barButton("Edit", {0, 0, kBarButtonWidth, kNavigationBarHeight});
    editButton->addAction(ControlEvent::TouchUpInside, [self] {
        if (const auto list = self()) list->setEditing(!list->isEditing());
    });
    bar->addSubview(editButton);
    doneButton = barButton("Done", {frame.width - kBarButtonWidth, 0, kBarButtonWidth, kNavigationBarHeight});
    doneButton->setAutoresizingMask(FlexibleLeftMargin);
    doneButton->addAction(ControlEvent::TouchUpInside, [self] {
        if (const auto list = self()) list->onDone();
    });
    bar->addSubview(doneButton);

    myTableView = TableView::create({0, kNavigationBarHeight, frame.width, frame.height - kNavigationBarHeight});
    myTableView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    myTableView->setRowHeight(kRowHeight);
    myTableView->onSelect = [self](TableView&, int row) {
        if (const auto list = self()) list->didSelectRow(row);
    };
    myTableView->onDelete = [self](TableView&, int row) {
        if (const auto list = self()) list->askToDelete(row);
    };
    root->addSubview(myTableView);
    // The table is filled at once. With no command or config it shows only the loading row.
    reload();
}

int VantoroPushViewController::supportedInterfaceOrientations() {
    return orientationMask(InterfaceOrientationPortrait) | orientationMask(InterfaceOrientationPortraitUpsideDown);
}

bool VantoroPushViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return isPortrait(orientation);
}

void VantoroPushViewController::reload() {
    const auto command = notification.lock();
    if (command && config) {
        notifications = command->getAutoNotesForApp(config->appName);
    } else {
        notifications.reset();
    }
    if (myTableView) myTableView->setRows(rows());
}

std::vector<TableRow> VantoroPushViewController::rows() const {
    // While the messages are unread or bLoading is set, the loading row is the only row. messageAt
    // rejects that row, so it can be neither selected nor deleted.
    if (!showsMessages()) return {TableRow{kLoadingTitle, "", kBlack, kRed, kWhite}};
    std::vector<TableRow> rows;
    for (const auto& note : *notifications) rows.push_back({note.message, note.isrich ? kRichSubtitle : "", kBlack, kRed, kWhite});
    return rows;
}

void VantoroPushViewController::setEditing(bool editing) {
    editing_ = editing;
    if (editButton) editButton->setTitle(editing ? "Done" : "Edit");
    if (myTableView) myTableView->setEditing(editing);
}

void VantoroPushViewController::onDone() {
    // This reference keeps the controller alive in case dismissing the modal drops its last owner
    // during this call.
    const auto keepAlive = shared_from_this();
    const auto master = VantoroViewController::masterViewController();
    if (!master) return;
    master->refreshBookmarks();
    // The list is dismissed only when it is the master's current modal, but bPushShowing is
    // cleared either way.
    if (master->modalViewController() == keepAlive) master->dismissModalViewController(true);
    master->bPushShowing = false;
}

std::optional<VTSNotification> VantoroPushViewController::messageAt(int row) const {
    // showsMessages is tested first, so the cache is known to be set before its size is read. For
    // example, with three messages only rows 0 to 2 pass.
    if (!showsMessages() || row < 0 || row >= static_cast<int>(notifications->size()) || notification.expired()) {
        return std::nullopt;
    }
    return (*notifications)[static_cast<std::size_t>(row)];
}

void VantoroPushViewController::didSelectRow(int row) {
    const auto note = messageAt(row);
    if (!note) return;
    // A plain message shows in an alert over the list. Only a rich one leads on to closing the
    // list.
    if (!note->isrich) {
        AlertView::create(kAlertTitle, note->message, nullptr, "OK")->show();
        return;
    }
    const auto keepAlive = shared_from_this();
    const auto master = VantoroViewController::masterViewController();
    if (!master) return;
    master->showRich(*note, config, kRichClose, kRichClose);
    if (master->modalViewController() == keepAlive) master->dismissModalViewController(true);
}

void VantoroPushViewController::askToDelete(int row) {
    delnote = messageAt(row);
    if (!delnote) return;
    // A previous alert that is still open loses its delegate, so only the newest question can
    // delete anything.
    if (deleteAlert_) deleteAlert_->setDelegate(nullptr);
    // No cancel button: closing the question without an answer deletes nothing.
    deleteAlert_ = AlertView::create(kAlertTitle, delnote->message + "\n\nDo you want to delete this message?", this, "",
                                     {"YES", "NO"});
    deleteAlert_->show();
}

void VantoroPushViewController::didDismissWithButtonIndex(AlertView&, int index) {
    // Index 0 is "YES". "NO" or any other dismissal only forgets the asked message.
    if (index == 0) deleteAskedMessage();
    delnote.reset();
}

void VantoroPushViewController::deleteAskedMessage() {
    const auto command = notification.lock();
    if (!command || !delnote || !notifications) return;
    const auto ident = delnote->ident;
    command->readPushNotifications(Arguments({std::to_string(ident)}), Options());
    // Every cached entry with that id goes, not only one row.
    std::erase_if(*notifications, [ident](const VTSNotification& note) { return note.ident == ident; });
    // The cache stays set, so an emptied list shows no rows at all rather than the loading row.
    if (notifications->empty()) bReload = true;
    if (myTableView) myTableView->setRows(rows());
}
