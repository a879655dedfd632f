/*
 * Tests the platform view toolkit without a display: autoresizing of view trees, and the touch and
 * state logic of buttons, switches, segmented controls, text fields and tables. It also covers
 * clamping of scroll offsets, frame animation on the run loop's virtual clock, the lifetimes of
 * alerts, and the cairo drawing of a table and of a whole view tree to PNG. Most tests drive a
 * control through its simulated input (tap, touch, toggle, selectSegment, typeText) and check that
 * code-driven setters send no actions. Table-driven tests build fresh views for each case, so no
 * state carries from one case to the next.
 */
#include "platform/runtime/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Widgets.h"
#include "platform/web/Snapshot.h"
#include "testkit/ScratchFolder.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

using namespace platform::ui;

namespace {

TEST(Autoresizing, FlexiblePartsShareTheChange) {
    struct Case {
        const char* what;
        unsigned mask;
        Rect child;
        Rect expected;  // after the parent goes from 320 x 460 to 480 x 300
    };
    // The parent grows 160 wide and loses 160 in height, and only the flexible parts absorb that
    // change. With both margins flexible, 110 and 110 each take 80, so x becomes 190. With width
    // 240 and right margin 80 flexible, the 160 splits by length: 120 to the width, which becomes
    // 360, and 40 to the margin. The top-margin child at y 400 has no bottom margin, so its top
    // takes the whole -160 and y becomes 240.
    const Case cases[] = {
        {"no flags: nothing moves", 0, {10, 10, 100, 100}, {10, 10, 100, 100}},
        {"width and height (18) fill", FlexibleWidth | FlexibleHeight, {0, 0, 320, 460}, {0, 0, 480, 300}},
        {"left margin only: keeps the right margin", FlexibleLeftMargin, {220, 0, 100, 50}, {380, 0, 100, 50}},
        {"both margins: stays centred", FlexibleLeftMargin | FlexibleRightMargin, {110, 0, 100, 50}, {190, 0, 100, 50}},
        {"width and right margin share by length", FlexibleWidth | FlexibleRightMargin, {0, 0, 240, 10},
         {0, 0, 360, 10}},
        {"bottom margin absorbs the height loss", FlexibleBottomMargin, {0, 10, 10, 50}, {0, 10, 10, 50}},
        {"top margin", FlexibleTopMargin, {0, 400, 10, 60}, {0, 240, 10, 60}},
    };
    for (const auto& c : cases) {
        auto parent = View::create({0, 0, 320, 460});
        auto child = View::create(c.child);
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // The origin moves to y 20 as well, but children keep frames relative to the parent, so
        // only the size change shows in the expected frames.
        parent->setFrame({0, 20, 480, 300});
        EXPECT_EQ(child->frame(), c.expected) << c.what;
    }
}

TEST(Autoresizing, ReachesGrandchildrenAndIgnoresMoves) {
    auto parent = View::create({0, 0, 320, 460});
    auto child = View::create({0, 0, 320, 460});
    auto grandchild = View::create({0, 0, 320, 460});
    child->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    grandchild->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    parent->addSubview(child);
    child->addSubview(grandchild);

    // Same size at a new origin: no flexible part changes, so nothing in the tree is resized.
    parent->setFrame({50, 50, 320, 460});
    EXPECT_EQ(child->frame(), (Rect{0, 0, 320, 460})) << "a move alone resizes nothing";
    // The child takes the whole change and, because its own size changed, passes it on to the
    // grandchild, which fills it in turn.
    parent->setFrame({0, 0, 480, 300});
    EXPECT_EQ(grandchild->frame(), (Rect{0, 0, 480, 300}));
}

TEST(Button, ActionsRunInOrderOnlyWhenTheButtonTakesTouches) {
    auto parent = View::create({0, 0, 100, 100});
    auto button = Button::create({0, 0, 48, 48});
    parent->addSubview(button);
    std::vector<std::string> heard;
    button->addAction(ControlEvent::TouchDown, [&] { heard.push_back("down"); });
    button->addAction(ControlEvent::TouchUpInside, [&] { heard.push_back("up 1"); });
    button->addAction(ControlEvent::TouchUpInside, [&] { heard.push_back("up 2"); });

    // tap runs the TouchDown actions, then the TouchUpInside actions in the order they were added,
    // and the highlight ends with the touch.
    EXPECT_TRUE(button->tap());
    EXPECT_EQ(heard, (std::vector<std::string>{"down", "up 1", "up 2"}));
    EXPECT_FALSE(button->isHighlighted());

    struct Case {
        const char* what;
        std::function<void()> block;
        std::function<void()> unblock;
    };
    const Case cases[] = {
        {"disabled", [&] { button->setEnabled(false); }, [&] { button->setEnabled(true); }},
        {"hidden", [&] { button->setHidden(true); }, [&] { button->setHidden(false); }},
        {"in a hidden superview", [&] { parent->setHidden(true); }, [&] { parent->setHidden(false); }},
    };
    // Each blocker must make tap return false without running any action, and undoing it must let
    // the same button take touches again. A hidden superview blocks the button even though the
    // button itself is not hidden.
    for (const auto& c : cases) {
        heard.clear();
        c.block();
        EXPECT_FALSE(button->tap()) << c.what;
        EXPECT_TRUE(heard.empty()) << c.what;
        c.unblock();
        EXPECT_TRUE(button->tap()) << c.what;
    }
}

TEST(Button, ATouchEndsInsideOutsideOrCancelledOnce) {
    auto button = Button::create();
    std::vector<std::string> heard;
    button->addAction(ControlEvent::TouchDown, [&] { heard.push_back("down"); });
    button->addAction(ControlEvent::TouchUpInside, [&] { heard.push_back("inside"); });
    button->addAction(ControlEvent::TouchUpOutside, [&] { heard.push_back("outside"); });
    button->addAction(ControlEvent::TouchCancel, [&] { heard.push_back("cancel"); });
    // Trace: down and outside, then down and cancel, then a tap giving down and inside. The final
    // release and cancel arrive with no touch in progress, so they add nothing, and the state ends
    // at Normal.
    button->touchDown();
    button->touchUpOutside();
    button->touchDown();
    button->touchCancel();
    // The toolkit reports a release after a click inside too: that touch has ended already.
    button->tap();
    button->touchUpOutside();
    button->touchCancel();
    EXPECT_EQ(heard, (std::vector<std::string>{"down", "outside", "down", "cancel", "down", "inside"}));
    EXPECT_EQ(button->state(), ControlState::Normal);
}

TEST(Button, TitleAndImageFollowTheStateWithNormalAsFallback) {
    auto button = Button::create();
    button->setTitle("Play");
    button->setImage("/img/play.png");
    button->setImage("/img/play_down.png", ControlState::Highlighted);
    button->setTitle("Off", ControlState::Disabled);

    // Lookups fall back to the Normal value when nothing is set for the current state. Highlighted
    // has its own image but no title, and Disabled has its own title but no image.
    EXPECT_EQ(button->currentImage(), "/img/play.png");
    bool highlightedDuringDown = false;
    // The check runs inside the TouchDown action because the highlight lasts only while the touch
    // is down.
    button->addAction(ControlEvent::TouchDown, [&] {
        highlightedDuringDown = button->state() == ControlState::Highlighted &&
                                button->currentImage() == "/img/play_down.png" && button->currentTitle() == "Play";
    });
    button->touchDown();
    EXPECT_TRUE(highlightedDuringDown);
    button->touchUpOutside();
    EXPECT_EQ(button->state(), ControlState::Normal);

    button->setEnabled(false);
    EXPECT_EQ(button->currentTitle(), "Off");
    EXPECT_EQ(button->currentImage(), "/img/play.png");
}

TEST(Switch, OnlyTheUsersFlipSendsValueChanged) {
    auto toggle = Switch::create();
    int changes = 0;
    toggle->addAction(ControlEvent::ValueChanged, [&] { ++changes; });
    // setOn is the code path and changes the value silently. toggle stands for the user's flip: it
    // returns whether the flip was taken and sends ValueChanged.
    toggle->setOn(true);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(toggle->toggle());
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(changes, 1);
    // A disabled switch refuses the flip and keeps its value.
    toggle->setEnabled(false);
    EXPECT_FALSE(toggle->toggle());
    EXPECT_FALSE(toggle->isOn());
}

TEST(SegmentedControl, OnlyTheUsersPickOfAnotherSegmentSendsValueChanged) {
    auto segments = SegmentedControl::create({"QA", "PRODUCTION"});
    EXPECT_EQ(segments->selectedSegmentIndex(), -1);
    int changes = 0;
    segments->addAction(ControlEvent::ValueChanged, [&] { ++changes; });

    // Only selectSegment, the user's pick, can send ValueChanged, and only when the index actually
    // changes.
    segments->setSelectedSegmentIndex(0);
    EXPECT_EQ(changes, 0) << "set by code";
    EXPECT_TRUE(segments->selectSegment(1));
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    EXPECT_TRUE(segments->selectSegment(1));
    EXPECT_EQ(changes, 1) << "the selected segment again is no change";
    // With two segments, valid indices are 0 and 1. Other indices, and any pick on a disabled
    // control, return false and leave the selection at 1.
    EXPECT_FALSE(segments->selectSegment(2));
    EXPECT_FALSE(segments->selectSegment(-1));
    segments->setEnabled(false);
    EXPECT_FALSE(segments->selectSegment(0));
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    EXPECT_EQ(changes, 1);

    // An index from code past the last segment clears the selection instead of keeping the old
    // one.
    segments->setSelectedSegmentIndex(5);
    EXPECT_EQ(segments->selectedSegmentIndex(), -1) << "no such segment: none";
}

TEST(TextField, TypingAndReturnReachTheCallbacks) {
    auto field = TextField::create({0, 0, 200, 30});
    std::vector<std::string> changes;
    int returns = 0;
    field->onChange = [&](TextField& f) { changes.push_back(f.text()); };
    field->onReturn = [&](TextField&) { ++returns; };

    // setText is the code path. Typing the same text a second time is no change, so only one
    // onChange arrives, carrying the field's text at that moment.
    field->setText("http://");
    EXPECT_TRUE(changes.empty()) << "text set by code is no edit";
    field->typeText("http://a");
    field->typeText("http://a");
    field->pressReturn();
    EXPECT_EQ(changes, (std::vector<std::string>{"http://a"}));
    EXPECT_EQ(returns, 1);
}

TEST(TableView, SelectionFollowsTheRows) {
    auto table = TableView::create({0, 0, 320, 400});
    std::vector<int> picked;
    table->onSelect = [&](TableView&, int row) { picked.push_back(row); };
    table->setRows(TableView::plainRows({"one", "two", "three"}));

    // With three rows, indices run 0 to 2. Requests for 3 and -1 are refused and never reach
    // onSelect.
    EXPECT_TRUE(table->selectRow(2));
    EXPECT_FALSE(table->selectRow(3));
    EXPECT_FALSE(table->selectRow(-1));
    EXPECT_EQ(table->selectedRow(), 2);
    EXPECT_EQ(picked, (std::vector<int>{2}));

    // The new single row leaves no row 2, and the selection drops to -1.
    table->setRows(TableView::plainRows({"one"}));
    EXPECT_EQ(table->selectedRow(), -1);
}

// The mouse on a table of three 40-point rows, 320 wide: what a press and release do.
TEST(TableView, ClicksSelectDragsSwipeAndDeleteButtonsDelete) {
    // swipedBefore names a row swiped before the touch. selected, swiped and deleted are the
    // expected results after it. In all three, -1 means none.
    struct Case {
        const char* what;
        bool editing;
        int swipedBefore;
        Point down;
        Point up;
        int selected;
        int swiped;
        int deleted;
    };
    // Rows are 40 high, so row 1 spans y 40 to 80 and y 60 is its middle. x 300 lies near the
    // right edge of the 320-wide row, where the cases find the delete button.
    const Point onRow1{100, 60};
    const Point onDelete1{300, 60};
    // A press and release 100 apart horizontally on one row swipe it, while 40 apart still counts
    // as a click. y 100 lies in row 2, and y 300 lies below the 120 points the three rows fill.
    const Case cases[] = {
        {"a click selects", false, -1, onRow1, onRow1, 1, -1, -1},
        {"a release on another row selects nothing", false, -1, onRow1, {100, 100}, -1, -1, -1},
        {"a drag across swipes", false, -1, {250, 60}, {150, 62}, -1, 1, -1},
        {"a short drag is a click", false, -1, {150, 60}, {190, 60}, 1, -1, -1},
        {"a drag onto another row swipes nothing", false, -1, {250, 60}, {150, 100}, -1, -1, -1},
        {"the swiped row's button deletes", false, 1, onDelete1, onDelete1, -1, -1, 1},
        {"a click elsewhere ends the swipe only", false, 1, {100, 100}, {100, 100}, -1, -1, -1},
        {"without a swipe the button's place selects", false, -1, onDelete1, onDelete1, 1, -1, -1},
        {"in edit mode every row's button deletes", true, -1, {300, 100}, {300, 100}, -1, -1, 2},
        {"in edit mode the title still selects", true, -1, onRow1, onRow1, 1, -1, -1},
        {"below the rows nothing happens", false, -1, {100, 300}, {100, 300}, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh table, so a selection or swipe from one case cannot affect
        // another.
        auto table = TableView::create({0, 0, 320, 400});
        table->setRowHeight(40);
        table->setRows(TableView::plainRows({"one", "two", "three"}));
        int deleted = -1;
        table->onDelete = [&](TableView&, int row) { deleted = row; };
        table->setEditing(c.editing);
        if (c.swipedBefore >= 0) {
            // A refused preset swipe ends the whole test here, since later cases would measure the
            // wrong starting state.
            ASSERT_TRUE(table->swipeRow(c.swipedBefore));
        }

        table->touch(c.down, c.up);
        EXPECT_EQ(table->selectedRow(), c.selected);
        EXPECT_EQ(table->swipedRow(), c.swiped);
        EXPECT_EQ(deleted, c.deleted);
    }
}

TEST(TableView, OnlyATableWithADeleteHandlerOffersDeletion) {
    auto table = TableView::create({0, 0, 320, 400});
    table->setRows(TableView::plainRows({"one", "two"}));
    table->setEditing(true);
    // With no onDelete handler, no row offers deletion, even in edit mode.
    EXPECT_FALSE(table->showsDeleteButton(0));
    EXPECT_FALSE(table->swipeRow(0));
    EXPECT_FALSE(table->pressDeleteButton(0));

    std::vector<int> deleted;
    table->onDelete = [&](TableView&, int row) { deleted.push_back(row); };
    // Setting the handler afterwards is enough: the next query already sees it.
    EXPECT_TRUE(table->showsDeleteButton(1));
    table->setEditing(false);
    EXPECT_FALSE(table->showsDeleteButton(1));
    // This table has only rows 0 and 1, so a swipe of row 2 is refused.
    EXPECT_FALSE(table->swipeRow(2));
    ASSERT_TRUE(table->swipeRow(1));
    EXPECT_FALSE(table->showsDeleteButton(0));
    table->setRows(TableView::plainRows({"one"}));
    EXPECT_EQ(table->swipedRow(), -1) << "new rows end the swipe";
    EXPECT_TRUE(deleted.empty());
}

// The rows' own colours and the delete button reach the drawing (the GTK table draws the same).
TEST(TableView, RowsDrawTheirColoursAndDeleteButton) {
    // Two 50-point rows fill the 200 x 100 surface exactly: row 0 spans y 0 to 49 and row 1 spans
    // y 50 to 99.
    auto table = TableView::create({0, 0, 200, 100});
    table->setRowHeight(50);
    const Color green{0, 1, 0, 1};
    // The checks below find each row's last colour as its background, and the second colour (red)
    // in the subtitle text.
    table->setRows({TableRow{"title", "subtitle", {0, 0, 0, 1}, {1, 0, 0, 1}, green},
                    TableRow{"plain", "", {0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}}});
    table->onDelete = [](TableView&, int) {};
    ASSERT_TRUE(table->swipeRow(1));

    // RGB24 keeps each pixel as a native 32-bit word, with red in bits 16 to 23 and blue in the
    // low byte. The top byte is unused, so pixel() masks it off.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
    cairo_t* cr = cairo_create(surface);
    table->draw(cr);
    cairo_destroy(cr);
    // The surface is flushed before its memory is read, so cairo's drawing has reached the data.
    cairo_surface_flush(surface);
    auto pixel = [&](int x, int y) {
        const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return *reinterpret_cast<const std::uint32_t*>(row + 4 * x) & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(2, 2), 0x00FF00u) << "the first row's background";
    EXPECT_EQ(pixel(2, 52), 0xFFFFFFu) << "the second row's background";
    EXPECT_EQ(pixel(2, 40), 0x00FF00u) << "no delete button on the first row";
    // The point lies two pixels inside the button area at the right edge, on row 1 at y 60. Red
    // above 0xC0 with blue below 0x40 marks the button as red.
    const std::uint32_t button = pixel(200 - static_cast<int>(TableView::kDeleteButtonWidth) + 2, 60);
    EXPECT_GT(button >> 16, 0xC0u) << "a red delete button on the swiped row";
    EXPECT_LT(button & 0xFF, 0x40u);
    bool redText = false;
    // Scans the lower half of row 0, below its title, for any strongly red pixel. Glyph positions
    // depend on the font, so a single hit is enough.
    for (int y = 27; y < 50; ++y)
        for (int x = 10; x < 100; ++x) {
            const std::uint32_t value = pixel(x, y);
            redText = redText || ((value >> 16) > 0xC0 && ((value >> 8) & 0xFF) < 0x40 && (value & 0xFF) < 0x40);
        }
    EXPECT_TRUE(redText) << "the subtitle in its colour under the title";
    cairo_surface_destroy(surface);
}

TEST(ScrollView, OffsetStaysWithinTheContent) {
    auto scroller = ScrollView::create({0, 0, 320, 400});
    scroller->setContentSize({320, 1000});
    // The largest offset is the content size minus the view size: 1000 - 400 = 600 in y and 320 -
    // 320 = 0 in x, so (50, 700) becomes (0, 600).
    scroller->setContentOffset({50, 700});
    EXPECT_EQ(scroller->contentOffset(), (Point{0, 600}));
    // Shrinking the content clamps the kept offset again, to 500 - 400 = 100.
    scroller->setContentSize({320, 500});
    EXPECT_EQ(scroller->contentOffset(), (Point{0, 100}));
    scroller->setContentOffset({-5, -5});
    EXPECT_EQ(scroller->contentOffset(), (Point{0, 0}));
}

TEST(ImageView, FrameAnimationCyclesAndEndsAfterItsRepeats) {
    // With the virtual clock, time moves only through RunLoop::advance, so the frame changes come
    // at exact instants.
    platform::RunLoop::useVirtualClock(true);
    auto spinner = ImageView::create({0, 0, 86, 84});
    spinner->setImage("still.png");
    EXPECT_EQ(spinner->displayedImage(), "still.png");
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isAnimating()) << "no frames, no animation";

    spinner->setAnimationImages({"1.png", "2.png", "3.png", "4.png"});
    // 0.72 s over four frames gives 0.18 s per frame, and two repeats end at 1.44 s.
    spinner->setAnimationDuration(0.72);
    spinner->setAnimationRepeatCount(2);
    spinner->startAnimating();
    // Looks half-way between frame changes, never at the instants themselves.
    platform::RunLoop::advance(0.09);
    std::vector<std::string> shown{spinner->displayedImage()};
    // Samples fall at 0.27, 0.45 and so on up to 1.53 s. Together with the first sample at 0.09,
    // that shows frames 1 to 4 twice, then the still image after 1.44 s.
    for (int tick = 0; tick < 8; ++tick) {
        platform::RunLoop::advance(0.18);
        shown.push_back(spinner->displayedImage());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"1.png", "2.png", "3.png", "4.png", "1.png", "2.png", "3.png",
                                               "4.png", "still.png"}));
    EXPECT_FALSE(spinner->isAnimating());

    spinner->setAnimationRepeatCount(0);
    spinner->startAnimating();
    // 7.47 s is ten whole cycles plus 0.27 s, which falls in the second 0.18-s frame.
    platform::RunLoop::advance(0.72 * 10 + 0.18 + 0.09);
    EXPECT_EQ(spinner->displayedImage(), "2.png") << "repeats forever";
    // The weak pointer shows that a running animation does not keep its view alive once the last
    // shared pointer is gone.
    std::weak_ptr<ImageView> watch = spinner;
    spinner.reset();
    EXPECT_TRUE(watch.expired());
    platform::RunLoop::advance(1);  // the dropped view's timer must not fire into it
    // Resets the run loop's test state, so later tests do not start on this test's virtual clock.
    platform::RunLoop::resetForTests();
}

// Records each delegate call as the title, a verb and the button index, so one vector shows both
// which calls came and in what order.
struct RecordingDelegate : AlertViewDelegate {
    std::vector<std::string> heard;
    void clickedButtonAtIndex(AlertView& alert, int index) override {
        heard.push_back(alert.title() + " clicked " + std::to_string(index));
    }
    void didDismissWithButtonIndex(AlertView& alert, int index) override {
        heard.push_back(alert.title() + " dismissed " + std::to_string(index));
    }
};

TEST(AlertView, ShownAlertsWaitForTheirAnswer) {
    RecordingDelegate delegate;
    // The cancel title comes first and takes index 0, and the other titles follow from index 1.
    auto alert = AlertView::create("Orvine Update", "There is a new version.", &delegate, "Close", {"Install"});
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Close", "Install"}));
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_FALSE(alert->pressButton(1)) << "not shown yet";

    std::weak_ptr<AlertView> watch = alert;
    // After reset, the platform's list of visible alerts holds the only owning reference left, and
    // it keeps the alert alive until it is answered.
    alert->show();
    alert.reset();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u) << "the platform keeps a shown alert";
    auto shown = AlertView::visibleAlerts().front();
    // Index 2 lies past the two buttons.
    EXPECT_FALSE(shown->pressButton(2));
    // A press reports the click, then the dismissal, and takes the alert off the visible list,
    // which drops the platform's reference.
    EXPECT_TRUE(shown->pressButton(1));
    EXPECT_EQ(delegate.heard, (std::vector<std::string>{"Orvine Update clicked 1", "Orvine Update dismissed 1"}));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    shown.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(AlertView, DismissedByTheProgramOnlyReportsTheDismissal) {
    RecordingDelegate delegate;
    auto sheet = ActionSheet::create("Choose Release", &delegate);
    sheet->addButton("1.0");
    sheet->addButton("1.1");
    sheet->show();
    // A second show of a sheet that is already shown adds no second entry.
    sheet->show();
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
    // Dismissal from code sends no click, and dismissing an already dismissed sheet sends nothing
    // more.
    sheet->dismissWithClickedButtonIndex(0);
    sheet->dismissWithClickedButtonIndex(0);
    EXPECT_EQ(delegate.heard, (std::vector<std::string>{"Choose Release dismissed 0"}));
}

// --- snapshots

// Equal within one step per channel: blending may round either way.
struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel& other) const {
        return std::abs(r - other.r) <= 1 && std::abs(g - other.g) <= 1 && std::abs(b - other.b) <= 1 &&
               std::abs(a - other.a) <= 1;
    }
};

// Lets gtest print a failing Pixel as (r,g,b,a).
std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Loads the PNG again on each call. ARGB32 stores each pixel as a native 32-bit word with alpha in
// the top byte, then red, green and blue premultiplied by alpha.
Pixel pixelAt(const std::string& png, int x, int y) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    const auto value = reinterpret_cast<const std::uint32_t*>(row)[x];
    cairo_surface_destroy(surface);
    return {int(value >> 16 & 0xff), int(value >> 8 & 0xff), int(value & 0xff), int(value >> 24)};
}

// Writes a 4 x 4 opaque square of one colour to path and returns the path as text, ready for
// setImage.
std::string writeSolidPNG(const std::filesystem::path& path, double r, double g, double b) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    return path.string();
}

TEST(Snapshot, DrawsVisibleViewsInTreeOrderWithTheirAlpha) {
    ScratchFolder folder;
    auto root = View::create({0, 0, 100, 100});
    root->setBackgroundColor({1, 1, 1, 1});
    auto red = View::create({0, 0, 50, 50});
    red->setBackgroundColor({1, 0, 0, 1});
    auto hiddenBlue = View::create({0, 0, 50, 50});
    hiddenBlue->setBackgroundColor({0, 0, 1, 1});
    hiddenBlue->setHidden(true);
    // Black at half alpha over white gives 255 x 0.5 = 127.5, which may round to 127 or 128.
    // Pixel's one-step tolerance accepts either.
    auto dimmer = View::create({50, 50, 50, 50});
    dimmer->setBackgroundColor({0, 0, 0, 1});
    dimmer->setAlpha(0.5);
    auto image = ImageView::create({10, 60, 20, 20});
    image->setImage(writeSolidPNG(folder.path() / "green.png", 0, 1, 0));
    for (const auto& view : {red, hiddenBlue, dimmer}) root->addSubview(view);
    root->addSubview(image);
    // In dimmer's coordinates the child spans (-10,-10) to (10,10), which is (40,40) to (60,60) on
    // the root. Only the part from (50,50) on lies inside dimmer and is drawn, at dimmer's half
    // alpha, so blue over white gives (128,128,255).
    auto child = View::create({-10, -10, 20, 20});  // partly outside its parent: clipped
    child->setBackgroundColor({0, 0, 1, 1});
    dimmer->addSubview(child);

    const std::string png = (folder.path() / "screen.png").string();
    ASSERT_TRUE(renderToPNG(*root, png));
    EXPECT_EQ(pixelAt(png, 10, 10), (Pixel{255, 0, 0, 255})) << "the hidden view is not drawn";
    EXPECT_EQ(pixelAt(png, 80, 80), (Pixel{128, 128, 128, 255}));
    EXPECT_EQ(pixelAt(png, 52, 52), (Pixel{128, 128, 255, 255})) << "a subview shares its parent's alpha";
    EXPECT_EQ(pixelAt(png, 45, 45), (Pixel{255, 0, 0, 255})) << "subviews are clipped to their parent";
    EXPECT_EQ(pixelAt(png, 20, 70), (Pixel{0, 255, 0, 255}));
    // A folder that does not exist makes the write fail, and renderToPNG returns false.
    EXPECT_FALSE(renderToPNG(*root, (folder.path() / "missing" / "x.png").string()));
}

}  // namespace
