#pragma once

#include "platform/ui/ViewPeer.h"
#include "platform/ui/Window.h"

#include <gtk/gtk.h>

namespace platform::ui {

// A view on GTK: a GtkOverlay placed at the view's frame inside its parent's overlay.
// The optional content widget (a web view, a label) fills it; subviews are the overlay's
// overlay children, whose order is the z-order. The background is painted under both.
class GtkViewPeer : public ViewPeer {
public:
    explicit GtkViewPeer(GtkWidget* content = nullptr);
    ~GtkViewPeer() override;
    GtkViewPeer(const GtkViewPeer&) = delete;
    GtkViewPeer& operator=(const GtkViewPeer&) = delete;

    void setFrame(const Rect& frame) override;
    void setHidden(bool hidden) override;
    void setAlpha(double alpha) override;
    void setBackgroundColor(const Color& color) override;
    void setHoldsInput(bool holds) override;
    void setAccessibility(const std::string& name, const std::string& description) override;
    void placeChild(ViewPeer& child, std::size_t index) override;
    void removeChild(ViewPeer& child) override;

    // The widget placed in the parent (or in the window, for a root view).
    GtkWidget* widget() const { return overlay_; }
    const Rect& frame() const { return frame_; }

private:
    static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean onChildPosition(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* allocation,
                                    gpointer self);

    GtkWidget* overlay_;
    // The input-only widget under the subviews while the view holds input, else null.
    GtkWidget* inputHold_ = nullptr;
    Rect frame_;
    Color background_;
};

// The GtkWindow of a window on the GTK backend, else null; for the platform's dialogs and for
// tests that look at what GTK shows.
GtkWindow* gtkWindowOf(const Window& window);

// Tells the application state when this window of ours gains or loses the focus: the
// application is active while any of its windows is.
void reportFocusChanges(GtkWindow* window);

}  // namespace platform::ui
