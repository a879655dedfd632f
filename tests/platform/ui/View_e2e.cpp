/*
 * End-to-end checks on a real GTK display that each view's peer widget mirrors the view tree:
 * overlay children follow subview order, frames become widget positions and sizes, hidden and
 * alpha reach visibility and opacity, and removal unparents the widget. Each test gets a shown 400
 * x 300 window whose root view is the parent under test. widgetOf reaches a view's widget through
 * its GtkViewPeer, and gtkChildren lists the overlay's children for comparison with
 * subviewWidgets.
 */
#include "platform/ui/GtkBackend.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "testkit/GtkTestSupport.h"

#include <gtest/gtest.h>

using platform::ui::GtkViewPeer;
using platform::ui::View;

namespace {

GtkWidget* widgetOf(const View& view) { return static_cast<GtkViewPeer*>(view.peer())->widget(); }

// The overlay children of a view's widget, bottom first (the overlay lists no main child for a plain view).
std::vector<GtkWidget*> gtkChildren(const View& view) {
    std::vector<GtkWidget*> result;
    // gtk_container_get_children returns a new list of borrowed widgets, so only the list itself
    // is freed.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widgetOf(view)));
    for (GList* item = children; item; item = item->next) result.push_back(GTK_WIDGET(item->data));
    g_list_free(children);
    return result;
}

std::vector<GtkWidget*> subviewWidgets(const View& view) {
    std::vector<GtkWidget*> result;
    for (const auto& subview : view.subviews()) result.push_back(widgetOf(*subview));
    return result;
}

class GtkViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Asserting here stops the test when no display can be opened, instead of failing later
        // inside GTK.
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        window = std::make_unique<platform::ui::Window>("views", 400, 300);
        root = View::create();
        window->setRootView(root);
        window->show();
    }

    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<View> root;
};

TEST_F(GtkViewTest, WidgetsFollowTheTreeOrderAndFrames) {
    auto a = View::create({10, 20, 100, 50});
    auto b = View::create({-30, 0, 60, 60});
    auto canvas = View::create({0, 0, 400, 300});
    root->addSubview(a);
    root->addSubview(b);
    // Inserted at index 0, the canvas must become the bottom overlay child although it was added
    // last.
    root->insertSubview(canvas, 0);
    EXPECT_EQ(gtkChildren(*root), subviewWidgets(*root));

    root->bringSubviewToFront(a);
    root->sendSubviewToBack(b);
    EXPECT_EQ(gtkChildren(*root), subviewWidgets(*root));
    EXPECT_EQ(root->subviews().front(), b);

    a->setFrame({15, 25, 120, 40});
    // A frame change reaches the widget only with a later allocation, so the main loop is pumped
    // until the width is 120 before position and height are read.
    ASSERT_TRUE(tolbin::test::pumpUntil([&] { return gtk_widget_get_allocated_width(widgetOf(*a)) == 120; }));
    int x = 0;
    int y = 0;
    // The position is read relative to the root's widget, so it equals the frame's origin, 15, 25.
    ASSERT_TRUE(gtk_widget_translate_coordinates(widgetOf(*a), widgetOf(*root), 0, 0, &x, &y));
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 25);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widgetOf(*a), &allocation);
    EXPECT_EQ(allocation.height, 40);
}

TEST_F(GtkViewTest, HiddenAlphaAndRemovalReachTheWidget) {
    auto view = View::create({0, 0, 10, 10});
    root->addSubview(view);
    view->setHidden(true);
    view->setAlpha(0.66);
    EXPECT_FALSE(gtk_widget_get_visible(widgetOf(*view)));
    EXPECT_NEAR(gtk_widget_get_opacity(widgetOf(*view)), 0.66, 0.01);

    view->removeFromSuperview();
    // Removal unparents the widget and leaves the root's overlay with no children.
    EXPECT_EQ(gtk_widget_get_parent(widgetOf(*view)), nullptr);
    EXPECT_TRUE(gtkChildren(*root).empty());
}

TEST_F(GtkViewTest, SubviewOutlivingItsSuperviewKeepsAWorkingWidget) {
    auto parent = View::create({0, 0, 50, 50});
    auto child = View::create({0, 0, 10, 10});
    parent->addSubview(child);
    root->addSubview(parent);
    parent->removeFromSuperview();
    // The child's widget must outlive the parent view: it is left unparented and can then join the
    // root's widget and show there.
    parent.reset();

    EXPECT_EQ(gtk_widget_get_parent(widgetOf(*child)), nullptr);
    root->addSubview(child);
    EXPECT_EQ(gtk_widget_get_parent(widgetOf(*child)), widgetOf(*root));
    EXPECT_TRUE(gtk_widget_get_visible(widgetOf(*child)));
}

}  // namespace
