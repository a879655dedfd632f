#include "platform/ui/AlertView.h"
#include "platform/ui/GtkBackend.h"

#include "platform/runtime/Log.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace platform::ui {
namespace {

// The platform holds shown alerts, as the phone does, so their owners may let go of them.
std::vector<std::shared_ptr<AlertView>>& shownAlerts() {
    static std::vector<std::shared_ptr<AlertView>> alerts;
    return alerts;
}

void onResponse(GtkDialog*, gint response, gpointer data) {
    auto& alert = *static_cast<AlertView*>(data);
    // Escape or the window's close button: the cancel button, when there is one, or else the
    // only button, which is all the user could have answered. Otherwise the dialog closes all
    // the same, so the alert ends with no choice made.
    if (response < 0) response = alert.buttonTitles().size() == 1 ? 0 : alert.cancelButtonIndex();
    if (response >= 0) {
        alert.pressButton(response);
    } else {
        alert.dismissWithClickedButtonIndex(kNoButton);
    }
}

GtkWidget* makeDialog(AlertView& alert) {
    Window* window = Window::keyWindow();
    GtkWindow* parent = window ? gtkWindowOf(*window) : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_OTHER,
                                               GTK_BUTTONS_NONE, "%s", alert.title().c_str());
    // Window managers and task lists name the dialog by its title.
    gtk_window_set_title(GTK_WINDOW(dialog), alert.title().c_str());
    if (!alert.message().empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.message().c_str());
    }
    const auto& titles = alert.buttonTitles();
    for (std::size_t index = 0; index < titles.size(); ++index) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), titles[index].c_str(), static_cast<gint>(index));
    }
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), &alert);
    reportFocusChanges(GTK_WINDOW(dialog));
    gtk_widget_show(dialog);
    return dialog;
}

}  // namespace

std::shared_ptr<AlertView> AlertView::create(const std::string& title, const std::string& message,
                                             AlertViewDelegate* delegate, const std::string& cancelButtonTitle,
                                             const std::vector<std::string>& otherButtonTitles) {
    auto alert = std::make_shared<AlertView>(title, message, delegate);
    if (!cancelButtonTitle.empty()) alert->setCancelButtonIndex(alert->addButton(cancelButtonTitle));
    for (const auto& buttonTitle : otherButtonTitles) alert->addButton(buttonTitle);
    return alert;
}

std::shared_ptr<ActionSheet> ActionSheet::create(const std::string& title, AlertViewDelegate* delegate) {
    return std::make_shared<ActionSheet>(title, delegate);
}

AlertView::AlertView(const std::string& title, const std::string& message, AlertViewDelegate* delegate)
    : title_(title), message_(message), delegate_(delegate) {}

AlertView::~AlertView() { close(); }

int AlertView::addButton(const std::string& title) {
    buttons_.push_back(title);
    return static_cast<int>(buttons_.size()) - 1;
}

void AlertView::show() {
    if (visible_) return;
    visible_ = true;
    shownAlerts().push_back(shared_from_this());
    VTLog("Alert: %s / %s", title_.c_str(), message_.c_str());
    if (backend() == Backend::Gtk) dialog_ = makeDialog(*this);
}

bool AlertView::pressButton(int index) {
    if (!visible_ || index < 0 || index >= static_cast<int>(buttons_.size())) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->clickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index);
    return true;
}

void AlertView::dismissWithClickedButtonIndex(int index) {
    if (!visible_) return;
    const auto keep = shared_from_this();
    close();
    if (delegate_) delegate_->didDismissWithButtonIndex(*this, index);
}

void AlertView::close() {
    visible_ = false;
    if (dialog_) {
        auto* dialog = static_cast<GtkWidget*>(dialog_);
        dialog_ = nullptr;
        g_signal_handlers_disconnect_by_data(dialog, this);
        gtk_widget_destroy(dialog);
    }
    std::erase_if(shownAlerts(), [this](const auto& alert) { return alert.get() == this; });
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return shownAlerts(); }

}  // namespace platform::ui
