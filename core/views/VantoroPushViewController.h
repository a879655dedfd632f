#pragma once

#include "core/bridge/VTSNotification.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"

#include <memory>
#include <optional>
#include <vector>

struct AppConfig;
class PushNotificationCommand;

// The companion browser's modal list of one application's push messages: a rich message
// opens in the master view's rich overlay, a plain one in an alert, and messages can be
// deleted, which tells the push service they are read. Main thread only.
class VantoroPushViewController : public platform::ui::ViewController, private platform::ui::AlertViewDelegate {
public:
    static constexpr double kRowHeight = 43;
    static constexpr const char* kLoadingTitle = "Loading...";
    static constexpr const char* kRichSubtitle = "This is a multi-media message.";

    ~VantoroPushViewController() override;

    void loadView() override;
    int supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    // Reads the messages again and shows them.
    void reload();
    // Refreshes the grid's counts and closes the list.
    void onDone();
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);

    // The command that holds the messages. Held weakly: a list outliving it (the push view
    // rebuilt) ignores selection and deletion.
    std::weak_ptr<PushNotificationCommand> notification;
    std::shared_ptr<AppConfig> config;
    // Unset until the messages were first read.
    std::optional<std::vector<VTSNotification>> notifications;
    // The message asked to be deleted. Its row is found again by its id when the answer comes,
    // as a reload may have moved it meanwhile.
    std::optional<VTSNotification> delnote;
    bool bReload = false;  // the last message was deleted
    bool bLoading = false;  // the table shows only the loading row

    std::shared_ptr<platform::ui::TableView> myTableView;
    std::shared_ptr<platform::ui::Button> editButton;
    std::shared_ptr<platform::ui::Button> doneButton;

private:
    bool showsMessages() const { return notifications && !bLoading; }
    std::vector<platform::ui::TableRow> rows() const;
    // The message of a row while its command is there; nothing for the loading row.
    std::optional<VTSNotification> messageAt(int row) const;
    void didSelectRow(int row);
    void askToDelete(int row);
    void deleteAskedMessage();
    void didDismissWithButtonIndex(platform::ui::AlertView& alert, int index) override;

    bool editing_ = false;
    std::shared_ptr<platform::ui::AlertView> deleteAlert_;
};
