/*
 * End-to-end tests on a real GTK display that toolkit events reach the platform widgets and that
 * platform state reaches the toolkit: button clicks, entry text and activation, switches, table
 * rows under the mouse, alert and action sheet dialogs, segmented toggle buttons, window rotation
 * and entry focus. WidgetsE2E gives each test a shown 320 x 480 window, and contentOf reaches a
 * widget's main GTK child inside its overlay so signals can be emitted on it directly. Effects
 * that arrive through the GTK main loop are awaited with pumpUntil, and dialogs are found with
 * shownDialog.
 */
#include "platform/ui/AlertView.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/Window.h"
#include "testkit/GtkTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace platform::ui;
using tolbin::test::pumpUntil;
using tolbin::test::shownDialog;

namespace {

// The toolkit widget that shows a widget's content (the main child of its overlay).
template <typename T>
T* contentOf(const View& view) {
    GtkWidget* overlay = static_cast<GtkViewPeer*>(view.peer())->widget();
    // reinterpret_cast checks nothing, so T must match the GTK type the platform created as that
    // view's content.
    return reinterpret_cast<T*>(gtk_bin_get_child(GTK_BIN(overlay)));
}

class WidgetsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // Asserting here stops the test when no display can be opened.
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        window = std::make_unique<Window>("widgets", 320, 480);
        root = View::create();
        window->setRootView(root);
        window->show();
    }

    std::unique_ptr<Window> window;
    std::shared_ptr<View> root;
};

TEST_F(WidgetsE2E, ToolkitActionsReachTheWidgets) {
    auto button = Button::create({10, 10, 48, 48});
    auto field = TextField::create({10, 70, 200, 30});
    auto toggle = Switch::create({10, 110, 60, 30});
    for (const std::shared_ptr<View>& view : std::vector<std::shared_ptr<View>>{button, field, toggle}) {
        root->addSubview(view);
    }
    int taps = 0;
    button->addAction(ControlEvent::TouchUpInside, [&] { ++taps; });
    std::string typed;
    bool returned = false;
    field->onChange = [&](TextField& f) { typed = f.text(); };
    field->onReturn = [&](TextField&) { returned = true; };

    // Clicking the GTK button runs the TouchUpInside action once.
    gtk_button_clicked(contentOf<GtkButton>(*button));
    EXPECT_EQ(taps, 1);
    // Text set on the entry from GTK counts as an edit: onChange sees it and text() follows.
    gtk_entry_set_text(contentOf<GtkEntry>(*field), "hello");
    EXPECT_EQ(typed, "hello");
    EXPECT_EQ(field->text(), "hello");
    // The entry's activate signal is what reaches onReturn.
    g_signal_emit_by_name(contentOf<GtkEntry>(*field), "activate");
    EXPECT_TRUE(returned);

    field->setText("by code");
    EXPECT_STREQ(gtk_entry_get_text(contentOf<GtkEntry>(*field)), "by code");
    // setText updates the entry without calling onChange.
    EXPECT_EQ(typed, "hello") << "text set by code is no edit";

    gtk_switch_set_active(contentOf<GtkSwitch>(*toggle), TRUE);
    EXPECT_TRUE(toggle->isOn());
    toggle->setEnabled(false);
    // A disabled switch refuses a flip from GTK: isOn stays true and the GTK switch is set back to
    // active.
    gtk_switch_set_active(contentOf<GtkSwitch>(*toggle), FALSE);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_TRUE(gtk_switch_get_active(contentOf<GtkSwitch>(*toggle))) << "a refused flip goes back";
}

// The mouse on the GTK table reaches the table's rows: a click selects, a drag across a row
// shows its delete button, a click on that button deletes.
TEST_F(WidgetsE2E, TheMouseSelectsSwipesAndDeletesTableRows) {
    auto table = TableView::create({0, 0, 320, 300});
    root->addSubview(table);
    // With rows 40 high, y 60 falls in row 1 and y 100 in row 2, counting from 0.
    table->setRowHeight(40);
    table->setRows(TableView::plainRows({"one", "two", "three"}));
    int picked = -1;
    int deleted = -1;
    table->onSelect = [&](TableView&, int row) { picked = row; };
    table->onDelete = [&](TableView&, int row) { deleted = row; };
    GdkWindow* rows = tolbin::test::tableRowsWindowOf(*table);
    ASSERT_NE(rows, nullptr) << "the table's rows take no mouse";
    ASSERT_TRUE(pumpUntil([&] { return gdk_window_is_viewable(rows); })) << "the table never showed";

    // A drag that starts and ends at the same point is a click, so this selects row 1.
    tolbin::test::dragIn(rows, 100, 60, 100, 60);
    ASSERT_TRUE(pumpUntil([&] { return picked == 1; })) << "the click selected nothing";
    // Dragging left from x 250 to 150 across row 2 swipes it and shows its delete button.
    tolbin::test::dragIn(rows, 250, 100, 150, 100);
    ASSERT_TRUE(pumpUntil([&] { return table->swipedRow() == 2; })) << "the drag swiped nothing";
    // A click at x 300 on the swiped row hits its delete button, and picked staying 1 shows it did
    // not select the row.
    tolbin::test::dragIn(rows, 300, 100, 300, 100);
    ASSERT_TRUE(pumpUntil([&] { return deleted == 2; })) << "the delete button did nothing";
    EXPECT_EQ(picked, 1);
}

struct AnswerDelegate : AlertViewDelegate {
    int answer = -1;
    // Records the button index the dialog answered with.
    void didDismissWithButtonIndex(AlertView&, int index) override { answer = index; }
};

TEST_F(WidgetsE2E, AlertsAreDialogsWhoseButtonsAnswer) {
    AnswerDelegate delegate;
    auto alert = AlertView::create("Application Update", "The update will now be installed.", &delegate, "Close",
                                   {"Install"});
    alert->show();

    GtkWindow* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(dialog), gtkWindowOf(*window));

    // GTK response id 1 arrives as button index 1, and the alert then leaves visibleAlerts.
    gtk_dialog_response(GTK_DIALOG(dialog), 1);
    EXPECT_EQ(delegate.answer, 1);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

// Whatever a page puts in a dialog, it stays on the screen: texts wrap and scroll, texts past
// their bounds are cut with an ellipsis, and buttons beyond three stack in the scrolled part,
// where each still answers with its own index.
TEST_F(WidgetsE2E, ADialogOfAMebibyteOfTextAndManyLongButtonsFitsTheScreen) {
    AnswerDelegate delegate;
    const std::string words = [] {
        std::string text;
        while (text.size() < 1024 * 1024) text += "lorem ipsum ";
        return text;
    }();
    const std::string unbroken(1024 * 1024, 'w');
    auto alert = AlertView::create(unbroken, words, &delegate, "Cancel");
    const std::string longTitle(1000, 'b');
    // Adds 199 buttons with 1000-character titles; only kMaxButtons titles are kept, the last
    // being the button numbered 99, which answers with index 99.
    for (int i = 1; i < 200; ++i) alert->addButton(std::to_string(i) + longTitle);
    alert->show();
    // Texts longer than kMaxTextCharacters are cut to that many characters and end with an
    // ellipsis.
    EXPECT_EQ(alert->message(), words.substr(0, AlertView::kMaxTextCharacters) + "\u2026");
    EXPECT_EQ(alert->title(), unbroken.substr(0, AlertView::kMaxTextCharacters) + "\u2026");
    ASSERT_EQ(alert->buttonTitles().size(), AlertView::kMaxButtons);
    EXPECT_EQ(alert->buttonTitles().back(),
              ("99" + longTitle).substr(0, AlertView::kMaxButtonTitleCharacters) + "\u2026");

    GtkWindow* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    const tolbin::test::DialogFit fit = tolbin::test::fitOf(dialog);
    // On failure the message prints the dialog's size next to the work area's.
    EXPECT_TRUE(fit.fits()) << fit.dialog.width << " x " << fit.dialog.height << " on " << fit.workArea.width << " x "
                            << fit.workArea.height;
    // The unbroken title wraps at any character (by words Pango would take seconds to fit it);
    // the message of words wraps between them.
    std::vector<std::pair<char, PangoWrapMode>> wraps;
    gtk_container_foreach(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
        [](GtkWidget* child, gpointer found) {
            // Collects, for each label with text in the message area, its first character and wrap
            // mode, so the title starting with w and the message starting with l can be told
            // apart.
            if (!GTK_IS_LABEL(child) || !*gtk_label_get_text(GTK_LABEL(child))) return;
            static_cast<std::vector<std::pair<char, PangoWrapMode>>*>(found)->emplace_back(
                gtk_label_get_text(GTK_LABEL(child))[0], gtk_label_get_line_wrap_mode(GTK_LABEL(child)));
        },
        &wraps);
    EXPECT_EQ(wraps, (std::vector<std::pair<char, PangoWrapMode>>{{'w', PANGO_WRAP_CHAR}, {'l', PANGO_WRAP_WORD_CHAR}}));

    GtkWidget* last = nullptr;
    // Walks every descendant with gtk_container_forall, which also visits internal children,
    // looking for the button labelled 99 followed by the b title.
    std::function<void(GtkWidget*)> find = [&](GtkWidget* widget) {
        if (GTK_IS_BUTTON(widget) && g_str_has_prefix(gtk_button_get_label(GTK_BUTTON(widget)), "99b")) last = widget;
        if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer f) {
            (*static_cast<std::function<void(GtkWidget*)>*>(f))(child);
        }, &find);
    };
    find(GTK_WIDGET(dialog));
    ASSERT_NE(last, nullptr);
    // Clicking that button in the scrolled part answers 99 and closes the alert.
    gtk_button_clicked(GTK_BUTTON(last));
    EXPECT_EQ(delegate.answer, 99);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

// The desktop lets a sheet without a cancel button close all the same: it ends with no choice.
TEST_F(WidgetsE2E, ASheetClosedByTheWindowManagerEndsWithoutAChoice) {
    AnswerDelegate delegate;
    // Preset to 7 so the test can see the answer replaced by kNoButton.
    delegate.answer = 7;
    auto sheet = ActionSheet::create("Choose Release", &delegate);
    sheet->addButton("1.0");
    sheet->addButton("1.1");
    sheet->show();
    GtkWindow* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);

    // gtk_window_close asks the dialog to close as the window manager would; the sheet closes
    // asynchronously, hence the wait.
    gtk_window_close(dialog);
    ASSERT_TRUE(pumpUntil([&] { return !sheet->isVisible(); })) << "the sheet stayed open";
    EXPECT_EQ(delegate.answer, kNoButton);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(shownDialog(), nullptr);
}

TEST_F(WidgetsE2E, SegmentsAreToggleButtonsOfWhichTheSelectedOneIsActive) {
    auto segments = SegmentedControl::create({"QA", "PRODUCTION"}, {10, 10, 200, 32});
    root->addSubview(segments);
    segments->setSelectedSegmentIndex(0);
    int changes = 0;
    segments->addAction(ControlEvent::ValueChanged, [&] { ++changes; });
    // Each segment is a GTK toggle button in the control's content container, in segment order.
    GList* children = gtk_container_get_children(contentOf<GtkContainer>(*segments));
    ASSERT_EQ(g_list_length(children), 2u);
    auto* qa = GTK_TOGGLE_BUTTON(g_list_nth_data(children, 0));
    auto* production = GTK_TOGGLE_BUTTON(g_list_nth_data(children, 1));
    g_list_free(children);
    EXPECT_TRUE(gtk_toggle_button_get_active(qa));
    EXPECT_FALSE(gtk_toggle_button_get_active(production));

    // Clicking the other segment selects it, fires ValueChanged once and deactivates the first
    // segment.
    gtk_button_clicked(GTK_BUTTON(production));
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(gtk_toggle_button_get_active(qa)) << "one segment at a time";

    // Clicking the selected segment again leaves it active and fires nothing.
    gtk_button_clicked(GTK_BUTTON(production));
    EXPECT_TRUE(gtk_toggle_button_get_active(production)) << "the selected segment stays selected";
    EXPECT_EQ(changes, 1);

    segments->setEnabled(false);
    // A disabled control rejects the click and sets the clicked toggle back to inactive, keeping
    // selection 1.
    gtk_button_clicked(GTK_BUTTON(qa));
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    EXPECT_FALSE(gtk_toggle_button_get_active(qa)) << "a refused pick goes back";
}

struct TurningController : ViewController {
    // Accepts every orientation; every other answer comes from the ViewController base.
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
};

TEST_F(WidgetsE2E, TheWindowTurnsWithTheInterface) {
    auto controller = std::make_shared<TurningController>();
    window->setRootViewController(controller);
    window->setDeviceOrientation(InterfaceOrientationLandscapeLeft);
    ASSERT_EQ(window->interfaceOrientation(), InterfaceOrientationLandscapeLeft);
    GtkWidget* toplevel = GTK_WIDGET(gtkWindowOf(*window));
    // Landscape left turns the 320 x 480 window to 480 x 320; the new allocation arrives on a
    // later main loop pass, hence the wait.
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_allocated_width(toplevel) == 480; }));
    EXPECT_EQ(gtk_widget_get_allocated_height(toplevel), 320);
}

}  // namespace

// GTK focus and editing are kept together: focus begins editing and shows the clear icon when
// enabled, and a field that refuses to begin gives the focus away while the field that lost it
// ends editing and hides its icon. In the other direction becomeFirstResponder takes the GTK focus
// and resignFirstResponder gives it up.
TEST_F(WidgetsE2E, FocusIsEditingAndTheClearIconShowsWhileEditing) {
    auto address = TextField::create({10, 10, 200, 30});
    auto search = TextField::create({10, 50, 200, 30});
    root->addSubview(address);
    root->addSubview(search);
    address->setText("http://example.com");
    address->setClearButtonWhileEditing(true);
    bool allowSearch = false;
    search->shouldBeginEditing = [&](TextField&) { return allowSearch; };
    int ended = 0;
    address->didEndEditing = [&](TextField&) { ++ended; };
    GtkEntry* addressEntry = contentOf<GtkEntry>(*address);
    GtkEntry* searchEntry = contentOf<GtkEntry>(*search);
    // Waits until the window has mapped the entry, so the focus changes below act on a shown
    // widget.
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(addressEntry)); }));

    gtk_widget_grab_focus(GTK_WIDGET(addressEntry));
    ASSERT_TRUE(pumpUntil([&] { return address->isFirstResponder(); })) << "the focus begins editing";
    EXPECT_NE(gtk_entry_get_icon_name(addressEntry, GTK_ENTRY_ICON_SECONDARY), nullptr);

    gtk_widget_grab_focus(GTK_WIDGET(searchEntry));
    ASSERT_TRUE(pumpUntil([&] { return !gtk_widget_is_focus(GTK_WIDGET(searchEntry)); }))
        << "a refused field gives the focus away";
    EXPECT_FALSE(search->isFirstResponder());
    EXPECT_FALSE(address->isFirstResponder()) << "the address lost the focus, so its editing ended";
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(gtk_entry_get_icon_name(addressEntry, GTK_ENTRY_ICON_SECONDARY), nullptr);

    allowSearch = true;
    search->becomeFirstResponder();
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_is_focus(GTK_WIDGET(searchEntry)); })) << "editing takes the focus";
    search->resignFirstResponder();
    // Resigning drops the GTK focus at once, with no pumping.
    EXPECT_FALSE(gtk_widget_is_focus(GTK_WIDGET(searchEntry)));
}
