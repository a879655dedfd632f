/*
 * Builds the playing screen's views once and places them for the current orientation. createViews
 * makes every view at its portrait frame, gives the side covers and their reflections a scaled
 * perspective rotation, and adds them in a fixed order. resetView then moves each view to its
 * portrait or landscape frame from the Frames table and rebuilds the reflections. Appearance and
 * rotation set bRotated and defer layout and repaint through runSoon, which reaches the screen by
 * weak pointer, so a destroyed screen is skipped.
 */
#include "player/screen/PlayingView.h"

#include "platform/runtime/RunLoop.h"

#include <cmath>

using platform::ui::Button;
using platform::ui::ContentMode;
using platform::ui::ImageView;
using platform::ui::kClear;
using platform::ui::kWhite;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Transform3D;
using platform::ui::View;

namespace {

// Side covers are faded to a third of full opacity and drawn at three quarters of their size.
constexpr double kSideCoverAlpha = 0.33;
constexpr double kSideCoverScale = 0.75;
// Written into m[2][3], this value gives the perspective in which the turned edge of a side cover
// shrinks.
constexpr double kPerspective = -0.002;
constexpr double kSideCoverAngle = 1.0471976;  // 60 degrees

// Each view has one frame per orientation, as x, y, width and height.
struct Frames {
    Rect portrait;
    Rect landscape;
};

// Only the width and height are used: 320×460 in portrait, 480×300 in landscape. The origin comes
// from portraitPosition or landscapePosition.
constexpr Frames kScreen{{0, 0, 320, 460}, {0, 0, 480, 300}};
constexpr Frames kScroller{{0, 378, 320, 26}, {0, 270, 480, 26}};
// The landscape background starts at x = −45 and is 525 wide, so it ends exactly at the screen's
// right edge of 480.
constexpr Frames kBackground{{0, 0, 320, 460}, {-45, 0, 525, 300}};
constexpr Frames kCoverLeft{{-50, 114, 180, 180}, {75, 48, 180, 180}};
constexpr Frames kCoverLeftMirror{{-51, 267, 180, 30}, {76, 203, 180, 16}};
constexpr Frames kCoverRight{{190, 114, 180, 180}, {315, 48, 180, 180}};
constexpr Frames kCoverRightMirror{{190, 267, 180, 30}, {315, 203, 180, 16}};
constexpr Frames kCoverCenter{{80, 124, 160, 160}, {160, 58, 160, 160}};
// The centre mirror sits directly below the 160-high centre cover: 124 + 160 = 284 in portrait, 58
// + 160 = 218 in landscape.
constexpr Frames kCoverMirror{{80, 284, 160, 26}, {160, 218, 160, 12}};
constexpr Frames kCoverCurrent{{135, 310, 46, 28}, {12, 237, 46, 28}};
constexpr Frames kLive{{248, 124, 47, 160}, {333, 58, 47, 160}};
constexpr Frames kBack{{0, 72, 44, 34}, {0, 127, 44, 34}};
// Transport buttons are 58 apart in portrait (17, 75, 133, 191, 249) and 70 apart in landscape.
constexpr Frames kPrev{{17, 340, 41, 39}, {109, 232, 41, 39}};
constexpr Frames kPlay{{75, 340, 41, 39}, {179, 232, 41, 39}};
constexpr Frames kNext{{133, 340, 41, 39}, {249, 232, 41, 39}};
constexpr Frames kStop{{191, 340, 41, 39}, {319, 232, 41, 39}};
constexpr Frames kSleep{{249, 340, 41, 39}, {389, 232, 41, 39}};
constexpr Frames kProgress{{0, 342, 320, 1}, {0, 231, 480, 1}};

// A side cover leans back by 60 degrees about its axis, seen in perspective.
Transform3D sideCoverTransform(double angle, double axisX, double axisY, double axisZ) {
    // The perspective entry is set on the scaled matrix before the rotation is applied.
    Transform3D transform = Transform3D::identity().scaled(kSideCoverScale, kSideCoverScale, 1);
    transform.m[2][3] = kPerspective;
    return transform.rotated(angle, axisX, axisY, axisZ);
}

// Side views start hidden until repaint finds a neighbouring track, and they keep their portrait
// frames until resetView runs.
std::shared_ptr<ImageView> sideImageView(const Frames& frames) {
    auto view = ImageView::create(frames.portrait);
    view->setAlpha(kSideCoverAlpha);
    view->setHidden(true);
    return view;
}

std::shared_ptr<Button> imageButton(const Frames& frames, const PlayingView::ImagePointer& image, bool enabled) {
    auto button = Button::create(frames.portrait);
    button->setPicture(image);
    // The transport buttons start disabled; onBuffered later enables prev, next and play.
    button->setEnabled(enabled);
    return button;
}

}  // namespace

void PlayingView::createViews() {
    setBackgroundColor(kClear);
    getBackgrounds(nullptr);

    myBackground = ImageView::create(kBackground.portrait);
    myBackground->setContentMode(ContentMode::TopLeft);
    myScroller = platform::ui::ScrollView::create(kScroller.portrait);
    myScroller->setBackgroundColor(kClear);
    // The label's width of 320 equals the portrait limit used by showMetadata.
    myMetadata = platform::ui::Label::create({0, 3, 320, 20});
    myMetadata->setTextColor(kWhite);
    myMetadata->setFont(16, true);
    myMetadata->setBackgroundColor(kClear);
    myMetadata->setAlignment(platform::ui::TextAlignment::Center);
    myScroller->addSubview(myMetadata);

    myCoverLeftMirror = sideImageView(kCoverLeftMirror);
    myCoverLeft = sideImageView(kCoverLeft);
    myCoverRightMirror = sideImageView(kCoverRightMirror);
    myCoverRight = sideImageView(kCoverRight);
    // Right-hand views turn by +60° and left-hand views by −60°, so the two sides turn in opposite
    // directions.
    myCoverRight->setTransform3D(sideCoverTransform(kSideCoverAngle, 0, 1, 0));
    myCoverRightMirror->setTransform3D(sideCoverTransform(kSideCoverAngle, -0.07, 1, -0.18));
    myCoverLeft->setTransform3D(sideCoverTransform(-kSideCoverAngle, 0, 1, 0));
    myCoverLeftMirror->setTransform3D(sideCoverTransform(-kSideCoverAngle, -0.05, 1, -0.24));
    myCoverMirror = ImageView::create(kCoverMirror.portrait);
    myCoverCenter = imageButton(kCoverCenter, nullptr, true);
    myCoverCenter->setTitle("");
    myLive = ImageView::create(kLive.portrait);
    myLive->setPicture(images.myLiveImage);
    myLive->setHidden(true);
    myCoverCurrent = imageButton(kCoverCurrent, images.myCurrentImage, false);
    myPrev = imageButton(kPrev, images.myPrevImage, false);
    myPlay = imageButton(kPlay, images.myPauseImage, false);
    myStop = imageButton(kStop, images.myStopImage, false);
    myNext = imageButton(kNext, images.myNextImage, false);
    mySleep = imageButton(kSleep, images.mySleepImage, false);
    myBack = imageButton(kBack, images.myBackImage, true);
    myProgress = SkyProgressView::create(platform::ui::ProgressViewStyle::Default, kProgress.portrait);

    const std::shared_ptr<View> inOrder[] = {myBackground, myScroller,  myCoverLeftMirror, myCoverLeft,
                                             myCoverRightMirror, myCoverRight, myCoverMirror, myCoverCenter,
                                             myLive, myCoverCurrent, myPrev, myPlay, myStop, myNext, mySleep,
                                             myBack, myProgress};
    for (const auto& view : inOrder) addSubview(view);
    wireControls();
}

void PlayingView::resetView() {
    // Before createViews has run there is no background and nothing is placed.
    if (!myBackground) return;
    const bool portrait = isPortrait();
    const auto place = [portrait](View& view, const Frames& frames) {
        view.setFrame(portrait ? frames.portrait : frames.landscape);
    };
    // Each orientation has its own screen origin, set through setPositionsPortrait; the size
    // always comes from kScreen.
    const Point position = portrait ? portraitPosition : landscapePosition;
    const Rect size = portrait ? kScreen.portrait : kScreen.landscape;
    setFrame({position.x, position.y, size.width, size.height});
    place(*myScroller, kScroller);
    const std::pair<View*, const Frames*> elements[] = {
        {myBackground.get(), &kBackground},       {myCoverLeft.get(), &kCoverLeft},
        {myCoverLeftMirror.get(), &kCoverLeftMirror}, {myCoverRight.get(), &kCoverRight},
        {myCoverRightMirror.get(), &kCoverRightMirror}, {myCoverCenter.get(), &kCoverCenter},
        {myCoverMirror.get(), &kCoverMirror},     {myCoverCurrent.get(), &kCoverCurrent},
        {myLive.get(), &kLive},                   {myBack.get(), &kBack},
        {myPrev.get(), &kPrev},                   {myPlay.get(), &kPlay},
        {myNext.get(), &kNext},                   {myStop.get(), &kStop},
        {mySleep.get(), &kSleep},                 {myProgress.get(), &kProgress},
    };
    // Every view in the table is dereferenced, which holds once createViews has made them all.
    for (const auto& [view, frames] : elements) place(*view, *frames);
    myBackground->setPicture(portrait ? images.myBackPort : images.myBackLand);
    // Reflections are rebuilt after the frames change, because their height depends on the
    // orientation.
    resetMirror();
}

void PlayingView::setPositionsPortrait(double portraitX, double portraitY, double landscapeX, double landscapeY) {
    // Only tablets take custom positions; other devices keep the default origins.
    if (!*environment_.tablet) return;
    portraitPosition = {portraitX, portraitY};
    landscapePosition = {landscapeX, landscapeY};
    resetView();
}

// Layout and drawing wait for the rotation in progress to settle.
void PlayingView::viewWillAppear() {
    runSoon(&PlayingView::resetView);
    if (mySleep) mySleep->setPicture(images.mySleepImage);
    closeVideo();
    // bRotated makes the next showMetadata redraw the label even when its text is unchanged.
    bRotated = true;
    refresh();
}

void PlayingView::setOrientation() {
    bRotated = true;
    runSoon(&PlayingView::resetView);
    runSoon(&PlayingView::repaint);
}

void PlayingView::didRotateFromInterfaceOrientation() {
    bRotated = true;
    runSoon(&PlayingView::resetView);
}

// A zero delay still defers the call to a later pass of the run loop, after the current work
// finishes.
void PlayingView::runSoon(void (PlayingView::*operation)()) { runAfter(0, operation); }

platform::RunLoop::TimerId PlayingView::runAfter(double seconds, void (PlayingView::*operation)()) {
    std::weak_ptr<View> weak = weak_from_this();
    return platform::RunLoop::after(seconds, [weak, operation] {
        // The member is called only if the screen still exists when the timer fires.
        if (auto screen = std::static_pointer_cast<PlayingView>(weak.lock())) ((*screen).*operation)();
    });
}
