/*
 * Gives TouchView its GTK peer: an event box with no visible window. Its primary-button presses,
 * releases and button-held motion become Began, Ended and Moved touches, passed to the view's
 * handler in widget-relative coordinates. Other backends get no peer.
 */
#include "platform/ui/GtkBackend.h"

#include <utility>

namespace platform::ui {
namespace {

// An input-only window over the whole view: views above it with windows of their own take the
// pointer first, as they would take a finger.
class TouchViewPeer : public GtkViewPeer {
public:
    explicit TouchViewPeer(TouchHandler handler) : GtkViewPeer(makeSurface()), handler_(std::move(handler)) {
        GtkWidget* surface = gtk_bin_get_child(GTK_BIN(widget()));
        g_signal_connect(surface, "button-press-event", G_CALLBACK(onButton), this);
        g_signal_connect(surface, "button-release-event", G_CALLBACK(onButton), this);
        g_signal_connect(surface, "motion-notify-event", G_CALLBACK(onMotion), this);
    }
    // Disconnects every handler that carries this peer as its data, so a late event cannot reach a
    // destroyed peer.
    ~TouchViewPeer() override { g_signal_handlers_disconnect_by_data(gtk_bin_get_child(GTK_BIN(widget())), this); }

private:
    static GtkWidget* makeSurface() {
        GtkWidget* surface = gtk_event_box_new();
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(surface), FALSE);
        // Motion is asked for only while the primary button is held, so Moved touches fall between
        // a Began and an Ended.
        gtk_widget_add_events(surface, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK);
        return surface;
    }

    static gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer self) {
        // GTK reports a double or triple click as extra events after the ordinary presses;
        // skipping them keeps one Began per press, and other buttons are left for other handlers.
        if (event->button != GDK_BUTTON_PRIMARY || event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS)
            return FALSE;
        const TouchPhase phase = event->type == GDK_BUTTON_PRESS ? TouchPhase::Began : TouchPhase::Ended;
        static_cast<TouchViewPeer*>(self)->handler_(phase, event->x, event->y);
        // Handled events return TRUE, so the widgets beneath do not also act on them.
        return TRUE;
    }

    static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
        static_cast<TouchViewPeer*>(self)->handler_(TouchPhase::Moved, event->x, event->y);
        return TRUE;
    }

    TouchHandler handler_;
};

}  // namespace

std::unique_ptr<ViewPeer> makeTouchViewPeer(TouchHandler handler) {
    if (backend() != Backend::Gtk) return nullptr;
    return std::make_unique<TouchViewPeer>(std::move(handler));
}

}  // namespace platform::ui
