// The real window's focus and minimise events, as GDK delivers them, reach the application state.
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationState.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Window.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LifecycleRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace platform::ui;
using tolbin::test::pumpUntil;
using tolbin::test::sendFocusChange;
using tolbin::test::sendMinimized;

namespace {

// Drives a real GTK window, so SetUp fails without a display; the recorder is attached and the
// main window focused first, so each test starts with the application active.
class ApplicationStateE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        window = std::make_unique<Window>("lifecycle", 320, 480);
        window->show();
        main = gtkWindowOf(*window);
        ApplicationState::shared().setObserver(&recorder);
        focus(main, true);
    }

    void TearDown() override { ApplicationState::shared().setObserver(nullptr); }

    // Moves the focus as the window system would, and waits until GTK has taken it in.
    void focus(GtkWindow* target, bool in) {
        sendFocusChange(target, in);
        // GTK applies the event later; the assertion fails if pumpUntil gives up before the window
        // reports the wanted active state.
        ASSERT_TRUE(pumpUntil([&] { return bool(gtk_window_is_active(target)) == in; }));
    }

    // Waits for at least count calls, not exactly that many, so the exact list is checked
    // separately; on failure the calls so far are printed.
    void waitForCalls(std::size_t count) {
        ASSERT_TRUE(pumpUntil([&] { return recorder.delegateCalls().size() >= count; }))
            << ::testing::PrintToString(recorder.delegateCalls());
    }

    std::unique_ptr<Window> window;
    GtkWindow* main = nullptr;
    tolbin::test::LifecycleRecorder recorder;
};

TEST_F(ApplicationStateE2E, FocusPassingToOurAlertKeepsTheApplicationActive) {
    auto alert = AlertView::create("Question", "", nullptr, "OK");
    alert->show();
    GtkWindow* dialog = tolbin::test::shownDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog must be realized before focus events are sent to it.
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_realized(GTK_WIDGET(dialog)); }));

    // Focus passing from the main window to our own dialog ends its settling with the application
    // still active and no call made.
    focus(main, false);
    focus(dialog, true);
    ASSERT_TRUE(pumpUntil([] { return !ApplicationState::shared().isSettling(); }));
    EXPECT_TRUE(ApplicationState::shared().isActive());

    // The focus leaves for another application: that counts, once it has settled.
    focus(dialog, false);
    // The resign call comes only after settling, hence waiting for it before giving the focus
    // back.
    waitForCalls(1);
    focus(main, true);
    waitForCalls(2);
    EXPECT_EQ(recorder.delegateCalls(), (std::vector<std::string>{"resign", "active"}));
    alert->dismissWithClickedButtonIndex(0);
}

TEST_F(ApplicationStateE2E, MinimiseAndRestoreGiveTheFourCallsInOrder) {
    sendMinimized(main, true);
    waitForCalls(2);
    EXPECT_TRUE(ApplicationState::shared().isInBackground());
    sendMinimized(main, false);
    waitForCalls(4);
    EXPECT_EQ(recorder.delegateCalls(), (std::vector<std::string>{"resign", "background", "foreground", "active"}));
}

}  // namespace
