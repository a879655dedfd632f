// What views gained for screens that draw themselves: pictures in memory on image views and
// buttons, a 3D layer transform, named offset animations and fading in.
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Fade.h"
#include "platform/ui/Image.h"
#include "platform/ui/TouchView.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/Widgets.h"
#include "testkit/VirtualTimeBases.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

using namespace platform::ui;
using platform::RunLoop;

namespace {

// Both colours are fully opaque, so cairo's premultiplied ARGB32 pixels read back equal to these
// values unchanged.
constexpr std::uint32_t kRed = 0xffff0000;
constexpr std::uint32_t kBlue = 0xff0000ff;

// Fills a width x height image with argb and returns it as a shared const pointer, the form
// setPicture takes.
std::shared_ptr<const Image> solid(std::uint32_t argb, int width, int height) {
    auto image = std::make_shared<Image>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image->setPixel(x, y, argb);
    return image;
}

// What the widget draws into a width x height picture.
Image drawn(const Widget& widget, int width, int height) {
    // A new cairo image surface starts fully transparent, so every pixel the widget leaves
    // untouched reads back as 0.
    Image canvas(width, height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    widget.draw(cr);
    cairo_destroy(cr);
    // Flushing before reading the raw data makes sure all drawing has reached the surface's
    // memory.
    cairo_surface_flush(surface);
    // Rows lie stride bytes apart, which can exceed width * 4, so each row is addressed from the
    // byte pointer before its pixels are indexed.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            canvas.setPixel(x, y, reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) + y * stride)[x]);
    cairo_surface_destroy(surface);
    return canvas;
}

// Animations tick on repeating timers: each case runs at every start of virtual time.
using VirtualClock = testkit::AtVirtualTimeBase;

}  // namespace

TEST(ViewPictures, ImageViewsAndButtonsShowAPictureInMemoryBeforeTheirFile) {
    auto view = ImageView::create({0, 0, 4, 4});
    view->setImage("/no/such/file.png");
    // The picture wins over the file set before it, and a 2 x 2 picture stretched over a 4 x 4
    // view reaches the far corner pixel 3, 3.
    view->setPicture(solid(kRed, 2, 2));
    EXPECT_EQ(drawn(*view, 4, 4).pixel(3, 3), kRed) << "stretched over the view";

    auto button = Button::create({0, 0, 4, 4});
    button->setPicture(solid(kBlue, 4, 4));
    button->setPicture(solid(kRed, 4, 4), ControlState::Disabled);
    EXPECT_EQ(drawn(*button, 4, 4).pixel(1, 1), kBlue);
    button->setEnabled(false);
    // Disabling switches currentPicture to the Disabled state's picture.
    EXPECT_EQ(button->currentPicture()->pixel(0, 0), kRed);
    EXPECT_EQ(drawn(*button, 4, 4).pixel(1, 1), kRed);
    // With the Disabled picture cleared, the still-disabled button falls back to its normal-state
    // picture.
    button->setPicture(nullptr, ControlState::Disabled);
    EXPECT_EQ(button->currentPicture()->pixel(0, 0), kBlue) << "the normal state's picture stands in";
}

TEST(Transform3D, ScalesRotatesAndFitsAnAffineToTheProjectedCorners) {
    EXPECT_TRUE(Transform3D::identity().isIdentity());
    const Affine plain = Transform3D::identity().affineFit(100, 50);
    EXPECT_DOUBLE_EQ(plain.a, 1);
    EXPECT_DOUBLE_EQ(plain.d, 1);
    EXPECT_DOUBLE_EQ(plain.b + plain.c + plain.tx + plain.ty, 0);

    // Scaling x by 0.5 and y by 0.25 appears directly as a and d of the fitted affine, while a z
    // scale of 1 leaves depth unchanged.
    const Affine half = Transform3D::identity().scaled(0.5, 0.25, 1).affineFit(100, 50);
    EXPECT_DOUBLE_EQ(half.a, 0.5);
    EXPECT_DOUBLE_EQ(half.d, 0.25);

    // A quarter turn about the view's normal maps x to y.
    const auto turned = Transform3D::identity().rotated(M_PI / 2, 0, 0, 1).project(10, 0);
    EXPECT_NEAR(turned[0], 0, 1e-9);
    // Only the size of y is checked, so the sign that the rotation direction gives is left open.
    EXPECT_NEAR(std::abs(turned[1]), 10, 1e-9);

    // 60 degrees about the vertical axis in perspective: narrower, centred, no shear.
    Transform3D leaning = Transform3D::identity();
    // Set before the rotation, this element gives that rotation its perspective.
    leaning.m[2][3] = -0.002;
    // 1.0471976 radians is 60 degrees, and cos 60 = 0.5, so the 180 x 180 view is expected to fit
    // about half as wide, at full height and without shear.
    leaning = leaning.rotated(1.0471976, 0, 1, 0);
    const Affine fit = leaning.affineFit(180, 180);
    EXPECT_NEAR(fit.a, 0.5, 0.05);
    EXPECT_NEAR(fit.d, 1, 0.05);
    EXPECT_NEAR(fit.b, 0, 1e-9);
}

TEST(Transform3D, AViewSeenEdgeOnDrawsNothing) {
    auto view = ImageView::create({0, 0, 4, 4});
    view->setPicture(solid(kRed, 4, 4));
    // A quarter turn about the vertical axis leaves the view no width, so nothing is drawn and
    // pixel 2, 2 stays 0.
    view->setTransform3D(Transform3D::identity().rotated(M_PI / 2, 0, 1, 0));
    EXPECT_EQ(drawn(*view, 4, 4).pixel(2, 2), 0u);
    view->setTransform3D(Transform3D::identity().scaled(0.5, 0.5, 1));
    // Half scale about the centre covers pixels 1 to 3 of the 4 x 4 view, so corner 0, 0 stays
    // empty while 2, 2 is red.
    const Image half = drawn(*view, 4, 4);
    EXPECT_EQ(half.pixel(0, 0), 0u) << "shrunk about its centre";
    EXPECT_EQ(half.pixel(2, 2), kRed);
}

TEST_P(VirtualClock, OffsetAnimationsRunThereAndBackThenReturn) {
    auto scroller = ScrollView::create({0, 0, 100, 20});
    scroller->setContentSize({300, 20});
    scroller->addOffsetAnimation("pan", {200, 0}, 5.0, true, 2);
    EXPECT_EQ(scroller->animationKeys(), std::vector<std::string>{"pan"});
    struct Step {
        double seconds;
        double offset;
    };
    // Each leg takes 5 seconds and the steps are cumulative: 100 at 2.5 s, 200 at 5 s, back to 100
    // at 7.5 s and 0 at 10 s, then 200 again at 15 s in the second cycle.
    const Step steps[] = {{2.5, 100}, {2.5, 200}, {2.5, 100}, {2.5, 0}, {5.0, 200}};
    for (const Step& step : steps) {
        RunLoop::pump(step.seconds);
        // The tolerance of 7 allows for timer ticks that do not fall exactly on each step's end.
        EXPECT_NEAR(scroller->contentOffset().x, step.offset, 7) << "after " << step.seconds;
    }
    RunLoop::pump(6.0);
    // By 21 s both cycles are over, the offset is restored to its start of 0, and the key is gone.
    EXPECT_EQ(scroller->contentOffset().x, 0) << "two cycles, then back where it was";
    EXPECT_TRUE(scroller->animationKeys().empty());

    // With so large a cycle count the animation would outlast the test, so removeAllAnimations
    // must put the offset back at once instead of leaving it mid-way.
    scroller->addOffsetAnimation("pan", {200, 0}, 5.0, true, 500000);
    RunLoop::pump(2.5);
    scroller->removeAllAnimations();
    EXPECT_EQ(scroller->contentOffset().x, 0);
    RunLoop::pump(1.0);
    EXPECT_EQ(scroller->contentOffset().x, 0) << "nothing moves it any more";
}

TEST_P(VirtualClock, FadeInShowsTheViewAndRaisesItsAlpha) {
    auto view = View::create({0, 0, 10, 10});
    view->setHidden(true);
    // fadeIn unhides the view at once and starts its alpha at 0; half-way through the 0.3 seconds
    // the alpha lies between 0.3 and 0.7, and after 0.45 s in all it is exactly 1.
    fadeIn(view, 0.3);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->alpha(), 0);
    RunLoop::pump(0.15);
    EXPECT_GT(view->alpha(), 0.3);
    EXPECT_LT(view->alpha(), 0.7);
    RunLoop::pump(0.3);
    EXPECT_EQ(view->alpha(), 1);
}

TEST(ProgressView, KeepsItsProgressBetweenZeroAndOne) {
    auto bar = ProgressView::create(ProgressViewStyle::Bar, {0, 0, 10, 2});
    // Progress is clamped to 0 .. 1: -1 becomes 0, 0.4 is kept and 2 becomes 1.
    for (const auto& [set, kept] : {std::pair{-1.0, 0.0}, {0.4, 0.4}, {2.0, 1.0}}) {
        bar->setProgress(set);
        EXPECT_EQ(bar->progress(), kept);
    }
    // Compares the top-right pixel of the bar at progress 1 with that of a new bar, so the fill
    // must reach the right edge.
    EXPECT_NE(drawn(*bar, 10, 2).pixel(9, 0), drawn(*ProgressView::create(ProgressViewStyle::Bar, {0, 0, 10, 2}), 10, 2).pixel(9, 0));
}

TEST_P(VirtualClock, FrameAnimationsMoveTheViewThenComplete) {
    auto view = View::create({-320, 32, 320, 385});
    int completions = 0;
    // The frame starts one width, 320, to the left; after 0.2 of 0.4 seconds x is near -160, and
    // after 0.5 s it sits exactly at the target with one completion.
    animateFrame(view, {0, 32, 320, 385}, 0.4, [&] { ++completions; });
    EXPECT_TRUE(isAnimatingFrame(*view));
    RunLoop::pump(0.2);
    EXPECT_NEAR(view->frame().x, -160, 12) << "half-way after half the time";
    EXPECT_EQ(completions, 0);
    RunLoop::pump(0.3);
    EXPECT_EQ(view->frame(), (Rect{0, 32, 320, 385}));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(isAnimatingFrame(*view));

    // A slide out replaced by a slide back: only the last one completes, where it was sent.
    int outCompletions = 0;
    animateFrame(view, {-320, 32, 320, 385}, 0.4, [&] { ++outCompletions; });
    RunLoop::pump(0.2);
    // A new frame animation replaces the running one: the slide-out's completion never runs, and
    // the new one completes at its own target.
    animateFrame(view, {0, 32, 320, 385}, 0.4, [&] { ++completions; });
    RunLoop::pump(1.0);
    EXPECT_EQ(view->frame().x, 0);
    EXPECT_EQ(outCompletions, 0);
    EXPECT_EQ(completions, 2);

    // A zero duration sets the frame and runs the completion at once, without pumping.
    animateFrame(view, {5, 5, 10, 10}, 0, [&] { ++completions; });
    EXPECT_EQ(view->frame(), (Rect{5, 5, 10, 10})) << "no duration: there at once";
    EXPECT_EQ(completions, 3);

    animateFrame(view, {0, 0, 1, 1}, 0.4, [&] { ++completions; });
    // Dropping the last reference mid-animation means the completion never runs, so the animation
    // is expected not to keep the view alive.
    view.reset();
    RunLoop::pump(1.0);
    EXPECT_EQ(completions, 3) << "a dropped view completes nothing";
}

TEST(TouchView, HandsEveryPhaseWithItsPointToTheHandler) {
    auto view = TouchView::create({0, 0, 320, 480});
    view->touch(TouchPhase::Began, 1, 1);  // no handler yet: nothing happens
    std::vector<std::tuple<TouchPhase, double, double>> heard;
    // The handler receives each phase and point exactly as passed, in call order.
    view->onTouch = [&](TouchPhase phase, double x, double y) { heard.emplace_back(phase, x, y); };
    view->touch(TouchPhase::Began, 200, 100);
    view->touch(TouchPhase::Moved, 150, 101);
    view->touch(TouchPhase::Ended, 90, 102);
    EXPECT_EQ(heard, (std::vector<std::tuple<TouchPhase, double, double>>{
                         {TouchPhase::Began, 200, 100}, {TouchPhase::Moved, 150, 101}, {TouchPhase::Ended, 90, 102}}));
}

TEST(PageControl, KeepsTheCurrentPageAmongThePagesAndLightsIt) {
    auto pages = PageControl::create({0, 0, 320, 10});
    struct Case {
        int pages;
        int current;
        int kept;
    };
    // setCurrentPage clamps into 0 .. pages - 1: page 5 of 2 gives 1, -1 gives 0, and with 0 pages
    // any request gives 0.
    const Case cases[] = {{2, 1, 1}, {2, 5, 1}, {3, -1, 0}, {0, 2, 0}};
    for (const Case& c : cases) {
        pages->setNumberOfPages(c.pages);
        pages->setCurrentPage(c.current);
        EXPECT_EQ(pages->currentPage(), c.kept) << c.pages << " pages, asked for " << c.current;
    }
    pages->setNumberOfPages(3);
    pages->setCurrentPage(2);
    // Cutting the count to 1 pulls a current page of 2 back to 0.
    pages->setNumberOfPages(1);
    EXPECT_EQ(pages->currentPage(), 0) << "fewer pages pull the current one in";

    pages->setNumberOfPages(2);
    pages->setCurrentPage(0);
    const Image first = drawn(*pages, 320, 10);
    pages->setCurrentPage(1);
    // Comparing whole drawings shows only that something changed with the page, not where the lit
    // dot is.
    EXPECT_NE(drawn(*pages, 320, 10), first) << "the lit dot moves";
}

TEST(TextField, OneFieldEditsAtATimeAndHearsItsEnd) {
    auto address = TextField::create({39, 5, 243, 21});
    auto search = TextField::create({284, 5, 1, 21});
    std::vector<std::string> heard;
    bool allowSearch = false;
    address->didEndEditing = [&](TextField&) { heard.push_back("address ended"); };
    search->shouldBeginEditing = [&](TextField&) {
        heard.push_back("search asked");
        // becomeFirstResponder asks this each time; while it refuses, the address keeps editing
        // and no end is heard.
        return allowSearch;
    };
    search->didEndEditing = [&](TextField&) { heard.push_back("search ended"); };

    EXPECT_TRUE(address->becomeFirstResponder());
    EXPECT_TRUE(address->isFirstResponder());
    EXPECT_FALSE(search->becomeFirstResponder()) << "refused: the address keeps editing";
    EXPECT_TRUE(address->isFirstResponder());
    allowSearch = true;
    EXPECT_TRUE(search->becomeFirstResponder());
    EXPECT_FALSE(address->isFirstResponder()) << "the new field takes over";
    search->resignFirstResponder();
    search->resignFirstResponder();  // not editing: no second end
    // The order shows the old field's end is heard after the new field's question is answered yes,
    // and a second resign adds nothing.
    EXPECT_EQ(heard, (std::vector<std::string>{"search asked", "search asked", "address ended", "search ended"}));
}

TEST(TextField, TheClearButtonEmptiesOnlyWhileEditing) {
    auto field = TextField::create({0, 0, 200, 21});
    field->setText("http://example.com");
    field->setClearButtonWhileEditing(true);
    field->setReturnKeyTitle("Done");
    EXPECT_EQ(field->returnKeyTitle(), "Done");
    int changes = 0;
    field->onChange = [&](TextField&) { ++changes; };
    // pressClearButton empties the text only while the field is editing and the button is enabled,
    // and that emptying counts as one change.
    field->pressClearButton();
    EXPECT_EQ(field->text(), "http://example.com") << "not editing: no clear button";
    field->becomeFirstResponder();
    field->pressClearButton();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(changes, 1);
    field->setClearButtonWhileEditing(false);
    field->setText("x");
    field->pressClearButton();
    EXPECT_EQ(field->text(), "x") << "a field without the button keeps its text";
    // Ends the editing begun above, so the field does not stay first responder.
    field->resignFirstResponder();
}

// Runs each VirtualClock test once per base in testkit::kVirtualTimeBases, so the timings must
// hold whatever virtual time the run loop starts from.
INSTANTIATE_TEST_SUITE_P(Bases, VirtualClock, ::testing::ValuesIn(testkit::kVirtualTimeBases));
