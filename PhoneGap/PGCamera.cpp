/*
 * Runs getPicture. It reads the options into a CameraPicker kept in pickerController_ and shows
 * either the library or the camera as a modal screen. On a picture or a cancel, finish tears the
 * picker down before the page is answered. A picture may be scaled and cropped, is encoded as PNG
 * or JPEG, and is sent as Base64 text or written into the web view's app folder and answered with
 * an address under its web root.
 */
#include "PhoneGap/PGCamera.h"

#include "PhoneGap/DictionaryExtension.h"
#include "PhoneGap/PluginResult.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Crypto.h"
#include "platform/io/Files.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <climits>
#include <utility>

using platform::device::ImagePicker;
using platform::device::ImagePickerSourceType;

namespace {

constexpr platform::ui::Rect kPopoverRect{0, 32, 320, 480};
constexpr IntegerRange kAnyInteger{INT_MIN, INT_MAX};

// The page's source number; nothing for one the interface does not define.
std::optional<ImagePickerSourceType> sourceOf(int number) {
    switch (number) {
        case 0: return ImagePickerSourceType::PhotoLibrary;
        case 1: return ImagePickerSourceType::Camera;
        case 2: return ImagePickerSourceType::SavedPhotosAlbum;
        default: return std::nullopt;
    }
}

// Both sides must be positive, or no scaling happens.
std::optional<CameraPicker::Size> targetSizeOf(const nlohmann::json& options) {
    const int width = integerValueForKey(options, "targetWidth", 0, kAnyInteger);
    const int height = integerValueForKey(options, "targetHeight", 0, kAnyInteger);
    if (width <= 0 || height <= 0) return std::nullopt;
    // Beyond the largest picture we make, the target shrinks keeping its proportions.
    const double factor = std::min(1.0, double(platform::ui::Image::kMaxSide) / std::max(width, height));
    // The max with 1 keeps a very thin target from collapsing to zero.
    return CameraPicker::Size{std::max(1, int(width * factor)), std::max(1, int(height * factor))};
}

std::string encoded(const platform::ui::Image& picture, const CameraPicker& picker) {
    // PNG ignores quality; JPEG uses it in the range 0..100.
    return picker.encodingType == 1 ? picture.encodePng() : picture.encodeJpeg(picker.quality);
}

}  // namespace

PGCamera::~PGCamera() {
    // Detaching keeps an open picker from calling a plugin that is gone.
    if (pickerController_) pickerController_->setDelegate(nullptr);
}

void PGCamera::getPicture(const Arguments& arguments, const Options& options) {
    const auto& values = options.values();
    // The default source is 1, the camera; unknown numbers and unavailable sources fail with
    // kNoCamera.
    const auto source = sourceOf(integerValueForKey(values, "sourceType", 1, kAnyInteger));
    if (!source || !ImagePicker::isSourceTypeAvailable(*source)) {
        answer(arguments.at(0), kNoCamera, false);
        return;
    }
    // A call made while a picker is still open reuses that picker, and the new callback id
    // replaces the old one.
    if (!pickerController_) {
        const auto master = appViewController();
        const auto main = master ? master->getWebView() : nullptr;
        pickerController_ = std::make_shared<CameraPicker>(main ? main->frame() : platform::ui::mainApplicationFrame());
        pickerController_->setDelegate(this);
    }
    auto& picker = *pickerController_;
    picker.setSourceType(*source);
    picker.callbackId = arguments.at(0);
    picker.targetSize = targetSizeOf(values);
    // Any value but 1 means JPEG.
    picker.encodingType = integerValueForKey(values, "encodingType", 0, kAnyInteger) == 1 ? 1 : 0;
    picker.quality = integerValueForKey(values, "quality", 100, {0, 100});
    // Only 1 means a file; 0 and 2 both answer Base64.
    picker.returnType = integerValueForKey(values, "destinationType", 0, {0, 2});
    // "allowEdit" asks for a crop editor the desktop does not have: the whole picture is taken.
    present(picker);
}

void PGCamera::present(CameraPicker& picker) {
    if (picker.sourceType() != ImagePickerSourceType::Camera) {
        // Only an iPad gets the popover, placed at kPopoverRect.
        picker.popoverController = VantoroDelegate::isIPad();
        picker.showLibrary(picker.popoverController ? std::optional(kPopoverRect) : std::nullopt);
        return;
    }
    // Without a master view (a headless page) the screen is there for whoever shows it.
    if (const auto master = appViewController()) master->presentModalViewController(pickerController_, true);
}

void PGCamera::imagePickerDidFinishPickingImage(ImagePicker&, const platform::ui::RgbImage& image) {
    // Copied first, because finish empties pickerController_.
    const auto picker = pickerController_;
    finish();
    auto picture = platform::ui::Image::fromRgb(image);
    if (picker->targetSize) picture = picture.scaledAndCropped(picker->targetSize->width, picker->targetSize->height);
    const std::string data = encoded(picture, *picker);
    // An empty frame encodes to nothing: no picture was taken.
    if (data.empty()) answer(picker->callbackId, kNoImage, false);
    else answerPicture(*picker, data);
}

void PGCamera::imagePickerDidCancel(ImagePicker&) {
    // Copied before finish releases the picker.
    const std::string callbackId = pickerController_->callbackId;
    finish();
    answer(callbackId, kNoImage, false);
}

void PGCamera::answerPicture(const CameraPicker& picker, const std::string& data) {
    if (picker.returnType != 1) {
        answer(picker.callbackId, platform::Crypto::base64Encode(data), true);
        return;
    }
    const auto view = webView();
    const std::string folder = view ? view->appDirectory() : std::string();
    // An empty folder, from no web view or no app directory, ends in kNotSaved.
    const auto path = folder.empty() ? std::nullopt
                                     : platform::Files::firstFreeNumberedName(
                                           folder, "photo_", picker.encodingType == 1 ? ".png" : ".jpg");
    if (!path || !platform::Files::writeAtomic(*path, data)) {
        platform::logError("PGCamera: could not write a picture in %s", folder.c_str());
        answer(picker.callbackId, kNotSaved, false);
        return;
    }
    // The answer is an address under the web root, not the file system path.
    answer(picker.callbackId, view->webRoot() + "/" + path->filename().string(), true);
}

void PGCamera::finish() {
    // Moved out first so pickerController_ is already null when the teardown steps below run. The
    // camera and the library are both closed, whichever source was used.
    auto picker = std::move(pickerController_);
    picker->setDelegate(nullptr);
    picker->stopCamera();
    picker->closeLibrary();
    const auto master = appViewController();
    // Dismisses the modal screen only when it is this picker.
    if (master && master->modalViewController() == picker) master->dismissModalViewController(true);
    // The picker is still reporting to us: it goes once its call has returned.
    platform::RunLoop::post([picker = std::move(picker)] {});
}

void PGCamera::answer(const std::string& callbackId, const std::string& text, bool success) const {
    // The status is Ok even for failures; the page learns the outcome from which callback is
    // written.
    const auto result = PluginResult::resultWithStatusMessageAsString(PluginResultStatus::Ok, text);
    writeJavascript(success ? result.toSuccessCallbackString(callbackId) : result.toErrorCallbackString(callbackId));
}
