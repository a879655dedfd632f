/*
 * Builds the reader screen and runs the search. loadView places the picture area above a
 * full-width Cancel button of the navigation bar's height. viewDidAppear subscribes to the shared
 * camera, and readFrame shows and searches each frame. listener_ (nonzero while subscribed) and
 * found_ (set once for good) are the state every method checks. Cancel and a found code both
 * unsubscribe before calling the delegate.
 */
#include "core/views/BarcodeReaderController.h"

#include "platform/runtime/Log.h"
#include "platform/ui/NavigationBar.h"

using namespace platform::ui;
using platform::device::CameraSource;

namespace {


}  // namespace

BarcodeReaderController::BarcodeReaderController(Rect frame, Delegate delegate)
    : frame_(frame), delegate_(std::move(delegate)) {}

BarcodeReaderController::~BarcodeReaderController() { stopCamera(); }

void BarcodeReaderController::loadView() {
    auto root = View::create(frame_);
    root->setBackgroundColor(kBlack);
    setView(root);

    picture_ = FrameView::create({0, 0, frame_.width, frame_.height - kNavigationBarHeight});
    root->addSubview(picture_);

    if (!CameraSource::isAvailable()) {
        auto notice = Label::create({0, (frame_.height - kNavigationBarHeight) / 2 - 20, frame_.width, 40});
        notice->setText("No camera");
        notice->setTextColor(kWhite);
        notice->setAlignment(TextAlignment::Center);
        root->addSubview(notice);
    }

    auto cancel = Button::create({0, frame_.height - kNavigationBarHeight, frame_.width, kNavigationBarHeight});
    cancel->setTitle("Cancel");
    cancel->setTitleColor(kWhite);
    // The button's and the camera's closures hold only a weak reference, so they neither keep the
    // controller alive nor act on it once it is gone.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    cancel->addAction(ControlEvent::TouchUpInside, [weakSelf] {
        auto self = std::static_pointer_cast<BarcodeReaderController>(weakSelf.lock());
        if (!self) return;
        self->stopCamera();
        if (self->delegate_.didCancel) self->delegate_.didCancel();
    });
    root->addSubview(cancel);
}

void BarcodeReaderController::viewDidAppear(bool) {
    // Appearing again while subscribed, after a code was found, or without a camera does nothing,
    // so there is at most one listener.
    if (listener_ != 0 || found_ || !CameraSource::isAvailable()) return;
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    listener_ = CameraSource::shared().addListener([weakSelf](const RgbImage& frame) {
        if (auto self = weakSelf.lock()) static_cast<BarcodeReaderController&>(*self).readFrame(frame);
    });
}

void BarcodeReaderController::stopCamera() {
    // Cancel, readFrame and the destructor may all call this; a second call returns here.
    if (listener_ == 0) return;
    CameraSource::shared().removeListener(listener_);
    listener_ = 0;
}

void BarcodeReaderController::readFrame(const RgbImage& frame) {
    // Once a code is found, any later frame is ignored.
    if (found_) return;
    picture_->setImage(frame);
    const auto symbol = barcode_.decode(frame);
    if (!symbol) return;
    found_ = true;
    stopCamera();
    VTLog("barcode reader: found a %s", symbol->type.c_str());
    if (delegate_.didFinishPicking) delegate_.didFinishPicking(*symbol);
}
