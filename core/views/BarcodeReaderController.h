#pragma once

#include "platform/device/Barcode.h"
#include "platform/device/CameraSource.h"
#include "platform/ui/FrameView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"

#include <functional>
#include <memory>

// The barcode reader screen: the camera's live picture, each frame searched for a code, and a
// "Cancel" button. The first code found ends the search and goes to the delegate. Without a
// camera the screen says so and only Cancel works. Main thread.
class BarcodeReaderController : public platform::ui::ViewController {
public:
    struct Delegate {
        std::function<void(const platform::device::BarcodeSymbol&)> didFinishPicking;
        std::function<void()> didCancel;
    };

    // The screen takes the given frame (the main web view's).
    BarcodeReaderController(platform::ui::Rect frame, Delegate delegate);
    ~BarcodeReaderController() override;

    void loadView() override;
    void viewDidAppear(bool animated) override;

    // Stops reading frames (the screen stays until dismissed).
    void stopCamera();

private:
    void readFrame(const platform::ui::RgbImage& frame);

    platform::ui::Rect frame_;
    Delegate delegate_;
    platform::device::Barcode barcode_;
    std::shared_ptr<platform::ui::FrameView> picture_;
    platform::device::CameraSource::ListenerId listener_ = 0;
    bool found_ = false;
};
