/*
 * Mirrors a view onto a GtkOverlay on the Gtk backend. Each GtkViewPeer owns one overlay, paints
 * its background colour in a draw handler, and places child peers' overlays at their frames
 * through get-child-position. Frames are kept in points and rounded to whole pixels when sizes and
 * positions are set. A peer's optional content widget is the overlay's main child, while child
 * views are overlay children whose z-order follows the subview index. While the view holds input,
 * an invisible event box swallows pointer and touch events.
 */
#include "platform/ui/GtkBackend.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

// Each overlay knows its peer, so a parent can read a child's frame while laying out.
constexpr const char* kPeerKey = "tolbin-view-peer";

// std::lround rounds halves away from zero, so 10.5 points become 11 pixels and -0.5 becomes -1.
int pixels(double points) { return static_cast<int>(std::lround(points)); }

gboolean swallowInput(GtkWidget*, GdkEvent* event, gpointer) {
    switch (event->type) {
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_MOTION_NOTIFY:
        case GDK_SCROLL:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL:
            // TRUE stops the event here so widgets beneath never see it; every other event type
            // goes on as usual.
            return TRUE;
        default:
            return FALSE;
    }
}

// An input-only window over the whole view that swallows pointer input while mapped.
GtkWidget* newInputHold() {
    GtkWidget* hold = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(hold), FALSE);
    gtk_widget_add_events(hold, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_TOUCH_MASK);
    g_signal_connect(hold, "event", G_CALLBACK(swallowInput), nullptr);
    return hold;
}

}  // namespace

std::unique_ptr<ViewPeer> makePlainViewPeer() {
    if (backend() != Backend::Gtk) return nullptr;
    return std::make_unique<GtkViewPeer>();
}

GtkViewPeer::GtkViewPeer(GtkWidget* content) : overlay_(gtk_overlay_new()) {
    // Takes the floating reference, so the peer owns the overlay whatever parent it is later added
    // to or removed from.
    g_object_ref_sink(overlay_);
    g_object_set_data(G_OBJECT(overlay_), kPeerKey, this);
    g_signal_connect(overlay_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(overlay_, "get-child-position", G_CALLBACK(onChildPosition), this);
    if (content) {
        gtk_container_add(GTK_CONTAINER(overlay_), content);
        gtk_widget_show(content);
    }
    gtk_widget_show(overlay_);
}

GtkViewPeer::~GtkViewPeer() {
    // The handlers are disconnected first so no draw or position callback reaches this peer while
    // it is torn down; the key is cleared so a parent still laying out the widget finds no peer.
    g_signal_handlers_disconnect_by_data(overlay_, this);
    g_object_set_data(G_OBJECT(overlay_), kPeerKey, nullptr);
    gtk_widget_destroy(overlay_);
    g_object_unref(overlay_);
}

void GtkViewPeer::setFrame(const Rect& frame) {
    frame_ = frame;
    gtk_widget_set_size_request(overlay_, std::max(0, pixels(frame.width)), std::max(0, pixels(frame.height)));
    // The parent lays this overlay out again and asks get-child-position, which reads the new
    // frame_.
    if (GtkWidget* parent = gtk_widget_get_parent(overlay_)) gtk_widget_queue_resize(parent);
}

void GtkViewPeer::setHidden(bool hidden) { gtk_widget_set_visible(overlay_, !hidden); }

// What a screen reader says for the view: its label as the name, its hint as the description.
void GtkViewPeer::setAccessibility(const std::string& name, const std::string& description) {
    AtkObject* accessible = gtk_widget_get_accessible(overlay_);
    atk_object_set_name(accessible, name.c_str());
    atk_object_set_description(accessible, description.c_str());
}

void GtkViewPeer::setAlpha(double alpha) { gtk_widget_set_opacity(overlay_, alpha); }

void GtkViewPeer::setBackgroundColor(const Color& color) {
    background_ = color;
    gtk_widget_queue_draw(overlay_);
}

void GtkViewPeer::setHoldsInput(bool holds) {
    if (holds == (inputHold_ != nullptr)) return;
    if (!holds) {
        gtk_container_remove(GTK_CONTAINER(overlay_), inputHold_);
        inputHold_ = nullptr;
        return;
    }
    // A peer with a content widget already fills the overlay's single bin child, so the hold is
    // only added to plain views.
    if (gtk_bin_get_child(GTK_BIN(overlay_))) return;  // the content takes its own input
    inputHold_ = newInputHold();
    gtk_container_add(GTK_CONTAINER(overlay_), inputHold_);
    gtk_widget_show(inputHold_);
}

void GtkViewPeer::placeChild(ViewPeer& child, std::size_t index) {
    GtkWidget* childWidget = static_cast<GtkViewPeer&>(child).widget();
    if (gtk_widget_get_parent(childWidget) != overlay_) {
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), childWidget);
    }
    // Index 0 is the lowest overlay child, matching the view's subview order.
    gtk_overlay_reorder_overlay(GTK_OVERLAY(overlay_), childWidget, static_cast<int>(index));
}

void GtkViewPeer::removeChild(ViewPeer& child) {
    GtkWidget* childWidget = static_cast<GtkViewPeer&>(child).widget();
    if (gtk_widget_get_parent(childWidget) == overlay_) {
        gtk_container_remove(GTK_CONTAINER(overlay_), childWidget);
    }
}

gboolean GtkViewPeer::onDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
    const Color& color = static_cast<GtkViewPeer*>(self)->background_;
    if (color.a > 0) {
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
        cairo_fill(cr);
    }
    return FALSE;  // the overlay then draws its children over the background
}

gboolean GtkViewPeer::onChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer) {
    auto* childPeer = static_cast<GtkViewPeer*>(g_object_get_data(G_OBJECT(child), kPeerKey));
    // Children without a peer are left to the overlay's other handlers.
    if (!childPeer) return FALSE;
    const Rect& frame = childPeer->frame();
    allocation->x = pixels(frame.x);
    allocation->y = pixels(frame.y);
    allocation->width = std::max(0, pixels(frame.width));
    allocation->height = std::max(0, pixels(frame.height));
    return TRUE;
}

}  // namespace platform::ui
