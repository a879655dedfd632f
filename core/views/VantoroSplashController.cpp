/*
 * Builds the startup cover: a transparent root laid out in a fixed 320-point design frame, an
 * image view that stretches with it, and a large white spinner centred on the real application
 * frame. The last controller created is kept in a mutex-guarded weak record, which
 * masterViewController reads, so the record never keeps a controller alive. The orientation
 * answers come from the bundle's startup orientation.
 */
#include "core/views/VantoroSplashController.h"

#include "core/views/StartupOrientation.h"
#include "platform/runtime/Log.h"
#include "platform/ui/Window.h"

#include <mutex>

using namespace platform::ui;

namespace {

// The splash is drawn for a 320-point phone screen below its status bar; its image view
// follows the real screen's size from there.
constexpr Rect kDesignFrame{0, 20, 320, 548};
constexpr Rect kImageFrame{0, 0, 320, 544};
constexpr double kActivitySize = 48;

std::mutex lastMutex;
std::weak_ptr<VantoroSplashController> last;

}  // namespace

std::shared_ptr<VantoroSplashController> VantoroSplashController::create(std::string image) {
    auto controller = std::make_shared<VantoroSplashController>(std::move(image));
    std::lock_guard lock(lastMutex);
    // Each create replaces the record, so an earlier splash can no longer be reached through it,
    // even while it lives.
    last = controller;
    return controller;
}

std::shared_ptr<VantoroSplashController> VantoroSplashController::masterViewController() {
    std::lock_guard lock(lastMutex);
    return last.lock();
}

VantoroSplashController::VantoroSplashController(std::string image) : image_(std::move(image)) {}

void VantoroSplashController::loadView() {
    auto root = View::create(kDesignFrame);
    root->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root->setBackgroundColor({0, 0, 0, 0});

    imageView = ImageView::create(kImageFrame);
    imageView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // The image is pinned to the top-left corner rather than scaled to the view.
    imageView->setContentMode(ContentMode::TopLeft);
    imageView->setTag(kImageTag);
    imageView->setImage(image_);
    root->addSubview(imageView);

    const Rect frame = mainApplicationFrame();
    // The root takes the real frame only after the image view was added in design coordinates, so
    // autoresizing stretches that view from the design size. The spinner is then placed directly
    // in real coordinates: a 320 by 460 frame puts it at 136, 206.
    root->setFrame(frame);
    activityView = ActivityIndicator::create(ActivityIndicatorStyle::WhiteLarge,
                                             {(frame.width - kActivitySize) / 2, (frame.height - kActivitySize) / 2,
                                              kActivitySize, kActivitySize});
    activityView->setTag(kActivityTag);
    activityView->startAnimating();
    root->addSubview(activityView);
    setView(root);
}

void VantoroSplashController::viewDidLoad() { VTLog("VantoroSplashController viewDidLoad"); }

void VantoroSplashController::viewDidUnload() { VTLog("VantoroSplashController viewDidUnload"); }

void VantoroSplashController::viewDidAppear(bool /*animated*/) { VTLog("VantoroSplashController viewDidAppear"); }

int VantoroSplashController::supportedInterfaceOrientations() { return StartupOrientation::supportedMask(); }

bool VantoroSplashController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return StartupOrientation::allows(orientation);
}
