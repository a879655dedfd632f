/*
 * Builds, for each widget class, the GTK toolkit widget that mirrors its state, but only while the
 * GTK backend is active; on any other backend each makeContent returns null. A GtkContent subclass
 * holds its own reference to one toolkit widget and connects signals with itself as the data
 * pointer. Those signals become the owner's user-side calls: touchDown, toggle, selectSegment,
 * typeText, setContentOffset and touch. refresh() pushes the owner's state in through show() with
 * updating_ set, so the signals those changes raise are ignored. Display-only widgets use a
 * drawing area whose draw signal calls the owner's draw(), so the screen and snapshots share one
 * painting path, and every destructor disconnects the handlers bound to this before the widget
 * reference is dropped.
 */
#include "platform/ui/FrameView.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/WidgetContent.h"
#include "platform/ui/Widgets.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace platform::ui {
namespace {

// Lets widgets look like the phone's: buttons without chrome, white spinners.
void installStyleSheet() {
    // The static local runs the lambda once per process, so the provider is added to the default
    // screen only when the first content is built. The screen takes its own reference to the
    // provider, which is why the local reference can be released straight away.
    static const bool installed = [] {
        GtkCssProvider* provider = gtk_css_provider_new();
        // A length of -1 means the CSS is NUL-terminated, and the null GError means a parse
        // failure goes unreported. The two classes are added by ButtonContent and SpinnerContent.
        gtk_css_provider_load_from_data(provider,
                                        "button.tolbin-custom { padding: 0; border: none; background: none;"
                                        " box-shadow: none; min-width: 0; min-height: 0; }"
                                        "spinner.tolbin-white { color: #ffffff; }",
                                        -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
        return true;
    }();
    (void)installed;
}

// Text attributes for the widgets that show their text with GTK's own text code.
PangoAttrList* textAttributes(double size, Color color, bool bold = false) {
    // The caller owns the returned list and must unref it, as TextFieldContent::show does once the
    // entry has it. Sizes are absolute, in Pango units: 17 becomes 17 * 1024 = 17408. Each colour
    // channel maps 0..1 onto 0..65535 with rounding, so 0.5 gives 32768.
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_size_new_absolute(static_cast<int>(size * PANGO_SCALE)));
    if (bold) pango_attr_list_insert(list, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    auto channel = [](double value) { return static_cast<guint16>(std::lround(value * 65535)); };
    pango_attr_list_insert(list, pango_attr_foreground_new(channel(color.r), channel(color.g), channel(color.b)));
    pango_attr_list_insert(list, pango_attr_foreground_alpha_new(channel(color.a)));
    return list;
}

// Turns the alignment into a GtkEntry xalign. Left, and any value not listed, falls through to 0.
float entryAlignment(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::Center: return 0.5f;
        case TextAlignment::Right: return 1.0f;
        default: return 0.0f;
    }
}

// A toolkit widget that shows one widget's state. It refreshes with `updating` set, so the
// signals that its own changes raise are not taken for the user's actions.
template <typename Owner>
class GtkContent : public WidgetContent {
public:
    // g_object_ref_sink takes over the floating reference of the freshly made widget. The content
    // then owns it whether or not a container adds it, and the unref in the destructor balances
    // it.
    GtkContent(Owner& owner, GtkWidget* widget) : owner_(owner), widget_(widget) {
        installStyleSheet();
        g_object_ref_sink(widget_);
    }
    ~GtkContent() override {
        // The disconnect comes first because a parent container may still hold the widget after
        // this unref. A later signal would otherwise reach a destroyed content through its data
        // pointer.
        g_signal_handlers_disconnect_by_data(widget_, this);
        g_object_unref(widget_);
    }
    GtkContent(const GtkContent&) = delete;
    GtkContent& operator=(const GtkContent&) = delete;

    // Each call wraps the same toolkit widget in a fresh peer.
    std::unique_ptr<ViewPeer> createPeer() override { return std::make_unique<GtkViewPeer>(widget_); }

    void refresh() override {
        updating_ = true;
        show();
        updating_ = false;
    }

protected:
    virtual void show() = 0;
    template <typename Handler>
    void connect(GtkWidget* widget, const char* signal, Handler handler) {
        // Callers pass captureless lambdas, turned into plain function pointers with unary +,
        // since G_CALLBACK needs one. This is passed as the user data and cast back to the
        // concrete content inside each handler.
        g_signal_connect(widget, signal, G_CALLBACK(handler), this);
    }

    Owner& owner_;
    GtkWidget* widget_;
    bool updating_ = false;
};

// Widgets whose content our own drawing code paints (the same drawing as in snapshots).
template <typename Owner>
class DrawnContent : public GtkContent<Owner> {
public:
    // The handler returns FALSE so that any other draw handlers on the area still run.
    explicit DrawnContent(Owner& owner) : GtkContent<Owner>(owner, gtk_drawing_area_new()) {
        this->connect(this->widget_, "draw", +[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
            static_cast<DrawnContent*>(data)->owner_.draw(cr);
            return FALSE;
        });
    }

protected:
    // Only schedules a repaint; the owner's draw() runs when GTK next draws the area.
    void show() override { gtk_widget_queue_draw(this->widget_); }
};

class ButtonContent : public GtkContent<Button> {
public:
    // face_ is a drawing area inside the button that paints the owner's title and image, while the
    // GtkButton supplies press handling. No relief and the tolbin-custom class strip its chrome.
    // After gtk_container_add the button holds face_.
    explicit ButtonContent(Button& owner) : GtkContent(owner, gtk_button_new()), face_(gtk_drawing_area_new()) {
        gtk_button_set_relief(GTK_BUTTON(widget_), GTK_RELIEF_NONE);
        gtk_style_context_add_class(gtk_widget_get_style_context(widget_), "tolbin-custom");
        gtk_container_add(GTK_CONTAINER(widget_), face_);
        gtk_widget_show(face_);
        connect(face_, "draw", +[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
            static_cast<ButtonContent*>(data)->owner_.draw(cr);
            return FALSE;
        });
        // "released" runs after GTK's own handler has sent "clicked" for a release inside.
        connect(widget_, "pressed", +[](GtkButton*, gpointer data) { static_cast<ButtonContent*>(data)->owner_.touchDown(); });
        connect(widget_, "clicked", +[](GtkButton*, gpointer data) { static_cast<ButtonContent*>(data)->owner_.touchUpInside(); });
        // "released" fires for every release, including those inside that "clicked" has already
        // reported. The header's contract for touchUpOutside is that it sends nothing unless a
        // touch is still down on the button.
        connect(widget_, "released", +[](GtkButton*, gpointer data) { static_cast<ButtonContent*>(data)->owner_.touchUpOutside(); });
        // A broken pointer grab ends the touch as a cancel. Returning FALSE lets GTK's own
        // handling go on.
        connect(widget_, "grab-broken-event", +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            static_cast<ButtonContent*>(data)->owner_.touchCancel();
            return FALSE;
        });
    }
    // Only face_'s handlers need removing here; the base destructor handles widget_.
    ~ButtonContent() override { g_signal_handlers_disconnect_by_data(face_, this); }

protected:
    void show() override {
        // A disabled button is made insensitive so GTK delivers it no presses. The face is redrawn
        // because title, image and highlight can change with any state change.
        gtk_widget_set_sensitive(widget_, owner_.isEnabled());
        gtk_widget_queue_draw(face_);
    }

private:
    GtkWidget* face_;
};

class SwitchContent : public GtkContent<Switch> {
public:
    explicit SwitchContent(Switch& owner) : GtkContent(owner, gtk_switch_new()) {
        // notify::active fires both for the user's flip and for gtk_switch_set_active in show();
        // updating_ filters out the second. For example, with the owner off, the user flips the
        // switch on: active is true, isOn() is false, so toggle() runs, and if it returns false
        // the refresh puts the switch back to off.
        connect(widget_, "notify::active", +[](GObject*, GParamSpec*, gpointer data) {
            auto& content = *static_cast<SwitchContent*>(data);
            if (content.updating_) return;
            const bool active = gtk_switch_get_active(GTK_SWITCH(content.widget_));
            // A refused flip goes back to the switch's state.
            if (active != content.owner_.isOn() && !content.owner_.toggle()) content.refresh();
        });
    }

protected:
    void show() override {
        gtk_switch_set_active(GTK_SWITCH(widget_), owner_.isOn());
        gtk_widget_set_sensitive(widget_, owner_.isEnabled());
    }
};

// A row of linked toggle buttons, one a segment; the active one is the selected segment.
class SegmentsContent : public GtkContent<SegmentedControl> {
public:
    // Homogeneous packing gives every segment the same width, and GTK's "linked" style class joins
    // the adjacent buttons into one strip.
    explicit SegmentsContent(SegmentedControl& owner) : GtkContent(owner, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)) {
        gtk_box_set_homogeneous(GTK_BOX(widget_), TRUE);
        gtk_style_context_add_class(gtk_widget_get_style_context(widget_), "linked");
    }
    ~SegmentsContent() override {
        // The buttons are children of the box, so their lifetime follows it; only the handlers
        // bound to this need removing.
        for (GtkWidget* button : buttons_) g_signal_handlers_disconnect_by_data(button, this);
    }

protected:
    void show() override {
        // The buttons are rebuilt only when the titles differ from the list last built, whether by
        // count or by any title.
        if (shownSegments_ != owner_.segments()) rebuildButtons();
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            const bool selected = static_cast<int>(i) == owner_.selectedSegmentIndex();
            // Setting a button active emits "toggled"; the updating_ flag keeps that from being
            // read as a user pick.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons_[i]), selected);
        }
        gtk_widget_set_sensitive(widget_, owner_.isEnabled());
    }

private:
    void rebuildButtons() {
        for (GtkWidget* button : buttons_) {
            g_signal_handlers_disconnect_by_data(button, this);
            gtk_widget_destroy(button);
        }
        buttons_.clear();
        for (const std::string& title : owner_.segments()) {
            GtkWidget* button = gtk_toggle_button_new_with_label(title.c_str());
            connect(button, "toggled", +[](GtkToggleButton* toggled, gpointer data) {
                auto& content = *static_cast<SegmentsContent*>(data);
                if (content.updating_) return;
                // The segment index is the button's position in buttons_, which matches the order
                // of owner_.segments() at the last rebuild. For example, with segments A, B and C
                // and B selected, clicking B un-toggles it, so the refresh turns B back on.
                const auto at = std::find(content.buttons_.begin(), content.buttons_.end(), GTK_WIDGET(toggled));
                const int index = static_cast<int>(at - content.buttons_.begin());
                // A click on the selected segment, or a refused one, leaves the selection as it was.
                if (!gtk_toggle_button_get_active(toggled) || !content.owner_.selectSegment(index)) content.refresh();
            });
            gtk_widget_show(button);
            gtk_box_pack_start(GTK_BOX(widget_), button, TRUE, TRUE, 0);
            buttons_.push_back(button);
        }
        // Remembers the titles these buttons were built from, for the comparison in show().
        shownSegments_ = owner_.segments();
    }

    std::vector<GtkWidget*> buttons_;
    std::vector<std::string> shownSegments_;
};

class SpinnerContent : public GtkContent<ActivityIndicator> {
public:
    explicit SpinnerContent(ActivityIndicator& owner) : GtkContent(owner, gtk_spinner_new()) {}

protected:
    void show() override {
        GtkStyleContext* style = gtk_widget_get_style_context(widget_);
        // Gray drops the class so the theme's colour applies. WhiteLarge and White both take the
        // white class, and this code gives them no difference in size.
        if (owner_.style() == ActivityIndicatorStyle::Gray) {
            gtk_style_context_remove_class(style, "tolbin-white");
        } else {
            gtk_style_context_add_class(style, "tolbin-white");
        }
        if (owner_.isAnimating()) {
            gtk_spinner_start(GTK_SPINNER(widget_));
        } else {
            gtk_spinner_stop(GTK_SPINNER(widget_));
        }
    }
};

class TextFieldContent : public GtkContent<TextField> {
public:
    explicit TextFieldContent(TextField& owner) : GtkContent(owner, gtk_entry_new()) {
        // Lowers the entry's requested width to one character so it does not ask for more room
        // than a narrow frame gives. Without a frame it matches the borderless look of the drawn
        // widgets.
        gtk_entry_set_width_chars(GTK_ENTRY(widget_), 1);
        gtk_entry_set_has_frame(GTK_ENTRY(widget_), FALSE);
        connect(widget_, "changed", +[](GtkEditable* editable, gpointer data) {
            auto& content = *static_cast<TextFieldContent*>(data);
            // "changed" also fires when show() sets the text; the updating_ guard keeps that from
            // reaching typeText as if the user had typed.
            if (!content.updating_) content.owner_.typeText(gtk_entry_get_text(GTK_ENTRY(editable)));
        });
        connect(widget_, "activate", +[](GtkEntry*, gpointer data) {
            // "activate" is the entry's Enter key, the desktop counterpart of the return key.
            static_cast<TextFieldContent*>(data)->owner_.pressReturn();
        });
        connect(widget_, "icon-press", +[](GtkEntry*, GtkEntryIconPosition, GdkEvent*, gpointer data) {
            // Only the secondary icon is ever set, and only to the clear icon, so any icon press
            // is a press of the clear button.
            static_cast<TextFieldContent*>(data)->owner_.pressClearButton();
        });
        // The window's focus widget, whether or not the window is active: editing follows it.
        connect(widget_, "notify::is-focus", +[](GtkWidget* entry, GParamSpec*, gpointer data) {
            auto& content = *static_cast<TextFieldContent*>(data);
            if (content.updating_) return;
            // Losing focus always resigns. Gaining it asks the owner, and when the owner refuses,
            // for instance through shouldBeginEditing, the window's focus is taken away again so
            // the entry does not look as if it were editing.
            if (!gtk_widget_is_focus(entry)) {
                content.owner_.resignFirstResponder();
            } else if (!content.owner_.becomeFirstResponder()) {
                dropFocus(entry);
            }
        });
    }

protected:
    void show() override {
        GtkEntry* entry = GTK_ENTRY(widget_);
        // The entry's text is replaced only when the owner's differs, so a refresh with unchanged
        // text leaves the entry's contents alone.
        if (owner_.text() != gtk_entry_get_text(entry)) gtk_entry_set_text(entry, owner_.text().c_str());
        gtk_entry_set_placeholder_text(entry, owner_.placeholder().c_str());
        // Visibility off makes the entry show mask characters in place of the secure text.
        gtk_entry_set_visibility(entry, !owner_.isSecure());
        PangoAttrList* attributes = textAttributes(owner_.fontSize(), owner_.textColor(), owner_.isBold());
        gtk_entry_set_attributes(entry, attributes);
        pango_attr_list_unref(attributes);
        gtk_entry_set_alignment(entry, entryAlignment(owner_.alignment()));
        // The clear icon shows only while editing with the option on. A null icon name removes it.
        const bool clearShown = owner_.isFirstResponder() && owner_.hasClearButtonWhileEditing();
        gtk_entry_set_icon_from_icon_name(entry, GTK_ENTRY_ICON_SECONDARY, clearShown ? "edit-clear-symbolic" : nullptr);
        // Keyboard focus follows the owner's first-responder state in both directions. Because
        // updating_ is set, the "notify::is-focus" handler does not feed these focus changes back
        // to the owner.
        if (owner_.isFirstResponder() && !gtk_widget_is_focus(widget_)) gtk_widget_grab_focus(widget_);
        if (!owner_.isFirstResponder() && gtk_widget_is_focus(widget_)) dropFocus(widget_);
    }

private:
    // Clears the toplevel window's focus. When the entry is not inside a window there is nothing
    // to clear.
    static void dropFocus(GtkWidget* entry) {
        GtkWidget* top = gtk_widget_get_toplevel(entry);
        if (GTK_IS_WINDOW(top)) gtk_window_set_focus(GTK_WINDOW(top), nullptr);
    }
};

// A scroll view's peer: its subviews go onto an inner content view inside the scroller.
class ScrollPeer : public GtkViewPeer {
public:
    // content_'s widget becomes the scroller's only child, so it is the area that scrolls.
    explicit ScrollPeer(GtkWidget* scroller) : GtkViewPeer(scroller) {
        gtk_container_add(GTK_CONTAINER(scroller), content_.widget());
    }
    // Subviews go onto the inner content view instead of the scroller, so they move with the
    // scrolled content.
    void placeChild(ViewPeer& child, std::size_t index) override { content_.placeChild(child, index); }
    void removeChild(ViewPeer& child) override { content_.removeChild(child); }
    GtkViewPeer& content() { return content_; }

private:
    GtkViewPeer content_;
};

class ScrollContent : public GtkContent<ScrollView> {
public:
    explicit ScrollContent(ScrollView& owner) : GtkContent(owner, gtk_scrolled_window_new(nullptr, nullptr)) {
        // Both adjustments are fetched once here, and each one reports the user's scrolling to
        // onScrolled.
        for (GtkAdjustment* adjustment : adjustments()) {
            g_signal_connect(adjustment, "value-changed", G_CALLBACK(onScrolled), this);
        }
    }
    ~ScrollContent() override {
        for (GtkAdjustment* adjustment : adjustments()) g_signal_handlers_disconnect_by_data(adjustment, this);
    }

    // The raw peer_ pointer lets show() resize the inner content view. The returned unique_ptr
    // owns the peer, and show() needs createPeer to have run first.
    std::unique_ptr<ViewPeer> createPeer() override {
        auto peer = std::make_unique<ScrollPeer>(widget_);
        peer_ = peer.get();
        return peer;
    }

protected:
    void show() override {
        const Size size = owner_.contentSize();
        // The inner view takes the content size as its frame, and the adjustments are then set to
        // the owner's offset. Their value-changed signals are ignored because updating_ is set.
        peer_->content().setFrame({0, 0, size.width, size.height});
        auto [horizontal, vertical] = adjustments();
        gtk_adjustment_set_value(horizontal, owner_.contentOffset().x);
        gtk_adjustment_set_value(vertical, owner_.contentOffset().y);
    }

private:
    static void onScrolled(GtkAdjustment*, gpointer data) {
        auto& content = *static_cast<ScrollContent*>(data);
        if (content.updating_) return;
        auto [horizontal, vertical] = content.adjustments();
        // A user scroll is written back to the owner, whose setContentOffset keeps the offset
        // within the content.
        content.owner_.setContentOffset({gtk_adjustment_get_value(horizontal), gtk_adjustment_get_value(vertical)});
    }

    std::array<GtkAdjustment*, 2> adjustments() const {
        GtkScrolledWindow* scroller = GTK_SCROLLED_WINDOW(widget_);
        return {gtk_scrolled_window_get_hadjustment(scroller), gtk_scrolled_window_get_vadjustment(scroller)};
    }

    ScrollPeer* peer_ = nullptr;
};

// The rows are drawn by the table itself on one surface as tall as all of them; the scroller
// shows part of it. The mouse's press and release go to the table, which tells a click from
// a swipe.
class TableContent : public GtkContent<TableView> {
public:
    // Horizontal scrolling is switched off and vertical scrolling appears as needed. A drawing
    // area gets no button events unless they are requested, which is why the masks are added.
    explicit TableContent(TableView& owner)
        : GtkContent(owner, gtk_scrolled_window_new(nullptr, nullptr)), rows_(gtk_drawing_area_new()) {
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_widget_add_events(rows_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
        gtk_container_add(GTK_CONTAINER(widget_), rows_);
        gtk_widget_show(rows_);
        connect(rows_, "draw", +[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
            static_cast<TableContent*>(data)->owner_.draw(cr);
            return FALSE;
        });
        connect(rows_, "button-press-event", +[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
            // Only a plain primary press is recorded. GTK also sends GDK_2BUTTON_PRESS on a double
            // click, which would otherwise restart the touch. Returning TRUE claims the press.
            if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return FALSE;
            static_cast<TableContent*>(data)->pressedAt_ = Point{event->x, event->y};
            return TRUE;
        });
        connect(rows_, "button-release-event", +[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
            if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
            auto& content = *static_cast<TableContent*>(data);
            // A release without its press on the rows (it began elsewhere) is no touch of theirs.
            if (const auto pressedAt = std::exchange(content.pressedAt_, std::nullopt)) {
                // Coordinates are relative to the rows' surface, which is the table's content, as
                // touch() expects. touch() tells a click from a swipe: a press at (10, 100) and
                // release at (80, 102) moves 70 sideways, beyond kSwipeDistance of 50.
                content.owner_.touch(*pressedAt, {event->x, event->y});
            }
            return TRUE;
        });
    }
    ~TableContent() override { g_signal_handlers_disconnect_by_data(rows_, this); }

protected:
    void show() override {
        // The surface is exactly as tall as all the rows: 3 rows of 44 give 132, and 3 rows of
        // 44.5 give 133.5, rounded up to 134. A width of -1 leaves the width to GTK.
        const double height = owner_.rowHeight() * static_cast<double>(owner_.rows().size());
        gtk_widget_set_size_request(rows_, -1, static_cast<int>(std::ceil(height)));
        gtk_widget_queue_draw(rows_);
    }

private:
    GtkWidget* rows_;
    std::optional<Point> pressedAt_;
};

// Off GTK this returns null, so the Widget has no toolkit widget and is shown only through draw()
// in snapshots.
template <typename Content, typename Owner>
std::unique_ptr<WidgetContent> onGtk(Owner& owner) {
    if (backend() != Backend::Gtk) return nullptr;
    return std::make_unique<Content>(owner);
}

}  // namespace

// The overload is chosen by the owner's static type. Widgets with no toolkit counterpart share
// DrawnContent.
std::unique_ptr<WidgetContent> makeContent(Label& owner) { return onGtk<DrawnContent<Label>>(owner); }
std::unique_ptr<WidgetContent> makeContent(ImageView& owner) { return onGtk<DrawnContent<ImageView>>(owner); }
std::unique_ptr<WidgetContent> makeContent(Button& owner) { return onGtk<ButtonContent>(owner); }
std::unique_ptr<WidgetContent> makeContent(Switch& owner) { return onGtk<SwitchContent>(owner); }
std::unique_ptr<WidgetContent> makeContent(SegmentedControl& owner) { return onGtk<SegmentsContent>(owner); }
std::unique_ptr<WidgetContent> makeContent(ActivityIndicator& owner) { return onGtk<SpinnerContent>(owner); }
std::unique_ptr<WidgetContent> makeContent(TextField& owner) { return onGtk<TextFieldContent>(owner); }
std::unique_ptr<WidgetContent> makeContent(ScrollView& owner) { return onGtk<ScrollContent>(owner); }
std::unique_ptr<WidgetContent> makeContent(TableView& owner) { return onGtk<TableContent>(owner); }
std::unique_ptr<WidgetContent> makeContent(FrameView& owner) { return onGtk<DrawnContent<FrameView>>(owner); }
std::unique_ptr<WidgetContent> makeContent(ProgressView& owner) { return onGtk<DrawnContent<ProgressView>>(owner); }
std::unique_ptr<WidgetContent> makeContent(PageControl& owner) { return onGtk<DrawnContent<PageControl>>(owner); }

}  // namespace platform::ui
