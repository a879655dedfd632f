#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class AlertView;

// Hears the answer to an alert or action sheet by the index of the button pressed.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    // The user pressed a button; didDismiss follows.
    virtual void clickedButtonAtIndex(AlertView& /*alert*/, int /*index*/) {}
    // kNoButton when the user closed it without a choice (the desktop allows that even where
    // there is no cancel button).
    virtual void didDismissWithButtonIndex(AlertView& /*alert*/, int /*index*/) {}
};

inline constexpr int kNoButton = -1;

// A modal question with a title, a message and buttons numbered from 0 in the order they
// were added. The platform keeps a shown alert until it is answered: on GTK it is a dialog,
// headless it waits in visibleAlerts() for a test to answer it.
class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    // No real dialog comes near these bounds, and each character and button costs layout time:
    // a title or message longer than kMaxTextCharacters, or a button title longer than
    // kMaxButtonTitleCharacters, is cut there and ends in an ellipsis; buttons past kMaxButtons
    // are not added.
    static constexpr std::size_t kMaxTextCharacters = 4096;
    static constexpr std::size_t kMaxButtonTitleCharacters = 256;
    static constexpr std::size_t kMaxButtons = 100;

    // The cancel button, when given, is button 0 and the other buttons follow.
    static std::shared_ptr<AlertView> create(const std::string& title, const std::string& message,
                                             AlertViewDelegate* delegate, const std::string& cancelButtonTitle,
                                             const std::vector<std::string>& otherButtonTitles = {});
    AlertView(const std::string& title, const std::string& message, AlertViewDelegate* delegate);
    virtual ~AlertView();
    AlertView(const AlertView&) = delete;
    AlertView& operator=(const AlertView&) = delete;

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    // Returns the new button's index, or kNoButton past kMaxButtons.
    int addButton(const std::string& title);
    int cancelButtonIndex() const { return cancelButtonIndex_; }
    void setCancelButtonIndex(int index) { cancelButtonIndex_ = index; }
    // Non-owning: the delegate must outlive the alert or be cleared first.
    void setDelegate(AlertViewDelegate* delegate) { delegate_ = delegate; }
    AlertViewDelegate* delegate() const { return delegate_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    void show();
    bool isVisible() const { return visible_; }
    // The user's answer: the delegate hears clickedButtonAtIndex, then didDismiss. False
    // when the alert is not shown or has no such button.
    bool pressButton(int index);
    // Dismissed by the program: the delegate hears didDismiss only.
    void dismissWithClickedButtonIndex(int index);

    // The alerts and action sheets on screen, oldest first.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

private:
    void close();

    std::string title_;
    std::string message_;
    std::vector<std::string> buttons_;
    int cancelButtonIndex_ = -1;
    AlertViewDelegate* delegate_;
    int tag_ = 0;
    bool visible_ = false;
    bool refusedButtons_ = false;  // logged once
    void* dialog_ = nullptr;  // the GtkDialog while shown on GTK
};

// A choice of actions with a title and no message. The phone slides it up from the bottom;
// the desktop shows it as a dialog like an alert.
class ActionSheet : public AlertView {
public:
    static std::shared_ptr<ActionSheet> create(const std::string& title, AlertViewDelegate* delegate);
    ActionSheet(const std::string& title, AlertViewDelegate* delegate) : AlertView(title, "", delegate) {}
};

}  // namespace platform::ui
