#include "platform/ui/AlertView.h"
#include "platform/ui/GtkBackend.h"

#include "platform/runtime/Log.h"
#include "platform/ui/Text.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace platform::ui {
namespace {

constexpr const char* kEllipsis = "\u2026";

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

// Buttons side by side beneath the texts while they fit there; more are stacked under the
// texts, where they scroll with them, as the phone lists the choices of a long sheet.
constexpr std::size_t kSideBySideButtons = 3;
// Button titles are shown on one line of about this many characters, cut with an ellipsis.
constexpr int kButtonCharacters = 24;

// The part of the screen a dialog's texts may fill before they scroll.
int scrolledHeight(GtkWindow* parent) {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* near = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
    GdkMonitor* monitor = near ? gdk_display_get_monitor_at_window(display, near) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 640, 480};
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return area.height / 2;
}

// Pango fits a word longer than a line character by character, in time that grows with the
// square of its length (seconds for a few thousand): a text that holds one wraps at any
// character, others between words.
constexpr std::size_t kLongestWrappedWord = 100;

bool hasOverlongWord(const char* text) {
    std::size_t run = 0;
    for (const char* c = text; *c; ++c) {
        run = g_ascii_isspace(*c) ? 0 : run + 1;
        if (run > kLongestWrappedWord) return true;
    }
    return false;
}

void wrapLabel(GtkWidget* widget, gpointer) {
    if (!GTK_IS_LABEL(widget)) return;
    const bool anywhere = hasOverlongWord(gtk_label_get_text(GTK_LABEL(widget)));
    gtk_label_set_line_wrap_mode(GTK_LABEL(widget), anywhere ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
}

// The title and message scroll once they fill their part of the screen.
GtkWidget* scrollTexts(GtkMessageDialog* dialog, GtkWindow* parent) {
    GtkWidget* texts = gtk_message_dialog_get_message_area(dialog);
    gtk_container_foreach(GTK_CONTAINER(texts), wrapLabel, nullptr);
    GtkWidget* holder = gtk_widget_get_parent(texts);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), scrolledHeight(parent));
    g_object_ref(texts);
    gtk_container_remove(GTK_CONTAINER(holder), texts);
    gtk_container_add(GTK_CONTAINER(scrolled), texts);
    g_object_unref(texts);
    gtk_box_pack_start(GTK_BOX(holder), scrolled, TRUE, TRUE, 0);
    gtk_widget_show(scrolled);
    return texts;
}

// A button whose title is shown on one line, cut with an ellipsis where it is too long.
GtkWidget* choiceButton(const std::string& title) {
    GtkWidget* button = gtk_button_new_with_label(title.c_str());
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(button));
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(label), kButtonCharacters);
    gtk_widget_show(button);
    return button;
}

void onStackedButton(GtkButton* button, gpointer dialog) {
    gtk_dialog_response(GTK_DIALOG(dialog), GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "index")));
}

// The dialog stays within the screen whatever the page put in it: texts wrap and scroll past
// half the screen's height, and button titles keep to a line.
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
    GtkWidget* texts = scrollTexts(GTK_MESSAGE_DIALOG(dialog), parent);
    const auto& titles = alert.buttonTitles();
    const bool stacked = titles.size() > kSideBySideButtons;
    for (std::size_t index = 0; index < titles.size(); ++index) {
        GtkWidget* button = choiceButton(titles[index]);
        if (stacked) {
            g_object_set_data(G_OBJECT(button), "index", GINT_TO_POINTER(static_cast<gint>(index)));
            g_signal_connect(button, "clicked", G_CALLBACK(onStackedButton), dialog);
            gtk_container_add(GTK_CONTAINER(texts), button);
        } else {
            gtk_dialog_add_action_widget(GTK_DIALOG(dialog), button, static_cast<gint>(index));
        }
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
    : title_(cutText(title, kMaxTextCharacters, kEllipsis)),
      message_(cutText(message, kMaxTextCharacters, kEllipsis)),
      delegate_(delegate) {}

AlertView::~AlertView() { close(); }

int AlertView::addButton(const std::string& title) {
    if (buttons_.size() >= kMaxButtons) {
        if (!refusedButtons_) logError("Alert: buttons past the first %zu are not shown", kMaxButtons);
        refusedButtons_ = true;
        return kNoButton;
    }
    buttons_.push_back(cutText(title, kMaxButtonTitleCharacters, kEllipsis));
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
