/*
 * Script commands that take a picture with either camera or pick one from the photo library, save
 * it as a numbered file in the configured application's pictures folder and keep the list of those
 * files, answering with "vantoro.camera.picture.*" scripts. One ImagePicker, made lazily by
 * picker(), serves both sources. busyGettingPicture_ lets one request run at a time and is cleared
 * by didFinishWithCamera, which both picker callbacks reach. The options chosen by openCamera are
 * kept in members until didTakePicture encodes the image.
 */
#include "services/media/VantoroCamera.h"

#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/AsciiText.h"
#include "platform/script/ScriptText.h"
#include "platform/script/ScriptValues.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

#include <cmath>

using platform::device::CameraPosition;
using platform::device::ImagePicker;
using platform::device::ImagePickerSourceType;

namespace {

constexpr const char* kAddEvent = "vantoro.camera.picture.add";
// A quality outside 1 to 100, such as 0 or 150, falls back to this, stored as 0.7.
constexpr int kDefaultQuality = 70;
// Seconds between the quick first presentation of the camera and the one that stays.
constexpr double kRepresentDelay = 0.2;
// The area the library popover is shown from on an iPad.
constexpr platform::ui::Rect kPopoverRect{0, 0, 320, 480};

bool isPng(const std::string& type) { return platform::equalsIgnoringCase(type, "png"); }

}  // namespace

void VantoroCamera::initWithWebView(const std::shared_ptr<VantoroWebView>& webView) {
    VantoroCommand::initWithWebView(webView);
    // The result is dropped: without a configuration, each command calls prepareFolder again
    // later.
    prepareFolder();
}

bool VantoroCamera::prepareFolder() {
    return pictureList_.prepare(webView());
}

nlohmann::json VantoroCamera::makePictureList() {
    return pictureList_.current(webView());
}

void VantoroCamera::contributePageInit(PageInitScript::State& state, const AppConfig*) {
    const auto list = makePictureList();
    for (const auto& [name, entry] : list.items()) state.pictureList.push_back(name);
}

void VantoroCamera::takePicture(const Arguments& arguments, const Options&) {
    openCamera(CameraPosition::Rear, arguments);
}

void VantoroCamera::takeFrontPicture(const Arguments& arguments, const Options&) {
    openCamera(CameraPosition::Front, arguments);
}

void VantoroCamera::openCamera(CameraPosition position, const Arguments& arguments) {
    if (busyGettingPicture_) {
        // Another request is running: only the busy event, and the running request's settings
        // stay.
        inject(platform::EventScript("vantoro.camera.picture.busy").field("success", false).field("message", "busy"));
        return;
    }
    // Checked before busy is set, so an unavailable front camera leaves the command free.
    if (position == CameraPosition::Front &&
        (!ImagePicker::isSourceTypeAvailable(ImagePickerSourceType::Camera) ||
         !ImagePicker::isCameraDeviceAvailable(CameraPosition::Front))) {
        fireAdd(false, "message", "Front camera not supported");
        return;
    }
    busyGettingPicture_ = true;
    // Optional arguments in order: quality, whether to save to the photo album (true by default)
    // and file type.
    int quality = arguments.size() > 0 ? intFromText(arguments.at(0)) : kDefaultQuality;
    if (quality < 1 || quality > 100) quality = kDefaultQuality;
    picQuality_ = static_cast<float>(quality) / 100;
    saveToLibrary_ = arguments.size() >= 2 ? flagFromText(arguments.at(1)) : true;
    // Any type but "png" becomes "jpg"; without a third argument picType_ keeps the previous
    // request's type.
    if (arguments.size() >= 3) picType_ = isPng(arguments.at(2)) ? arguments.at(2) : "jpg";
    // Checked after the options are stored; busy is cleared again before returning.
    if (!ImagePicker::isSourceTypeAvailable(ImagePickerSourceType::Camera)) {
        fireAdd(false, "message", "Camera not supported");
        busyGettingPicture_ = false;
        return;
    }
    showCameraPicker(position);
}

void VantoroCamera::importPicture(const Arguments&, const Options&) {
    if (busyGettingPicture_) {
        inject(platform::EventScript("vantoro.camera.picture.busy").field("success", false).field("message", "busy"));
        return;
    }
    busyGettingPicture_ = true;
    // Library pictures are never saved back to the album and are always written as jpg.
    saveToLibrary_ = false;
    picType_ = "jpg";
    if (!ImagePicker::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary)) {
        fireAdd(false, "message", "Library not supported");
        busyGettingPicture_ = false;
        return;
    }
    showLibraryPicker();
}

std::shared_ptr<ImagePicker> VantoroCamera::picker() {
    if (!imagePickerController_) {
        const auto master = VantoroViewController::masterViewController();
        const auto main = master ? master->getWebView() : nullptr;
        // Sized to the master view's web view when there is one, otherwise to the main application
        // frame; made once and reused by both sources.
        imagePickerController_ = std::make_shared<ImagePicker>(main ? main->frame() : platform::ui::mainApplicationFrame());
        imagePickerController_->setDelegate(this);
    }
    return imagePickerController_;
}

// Presented, dismissed at once and presented again a moment later: the phone's camera screen
// only settles that way, and pages time their work after it.
void VantoroCamera::showCameraPicker(CameraPosition position) {
    const auto camera = picker();
    camera->setSourceType(ImagePickerSourceType::Camera);
    camera->setCameraDevice(position);
    cancelled_ = false;
    // Only the newest presentation may run the delayed step; showLibraryPicker and later calls
    // also advance the counter.
    const unsigned presentation = ++presentation_;
    // Without a master view there is nowhere to show the camera: it ends as a cancelled picker
    // does, so the command does not stay busy for good.
    const auto master = VantoroViewController::masterViewController();
    if (!master) {
        // imagePickerDidCancel sets cancelled_, so the cancel event fires and busy is cleared.
        imagePickerDidCancel(*camera);
        return;
    }
    master->presentModalViewController(camera, false);
    master->dismissModalViewController(false);
    std::weak_ptr<VantoroCamera> weakSelf = weak_from_this();
    // A weak pointer: if the command is gone when the delay ends, nothing happens.
    platform::RunLoop::after(kRepresentDelay, [weakSelf, presentation] {
        const auto self = weakSelf.lock();
        // Skipped when the request already ended or a newer presentation began.
        if (!self || !self->busyGettingPicture_ || self->presentation_ != presentation) return;
        const auto master = VantoroViewController::masterViewController();
        if (master) master->presentModalViewController(self->imagePickerController_, true);
        else self->imagePickerDidCancel(*self->imagePickerController_);
    });
}

void VantoroCamera::showLibraryPicker() {
    const auto library = picker();
    library->setSourceType(ImagePickerSourceType::PhotoLibrary);
    cancelled_ = false;
    // Advancing the counter drops any pending camera re-presentation.
    ++presentation_;
    // A popover from kPopoverRect on an iPad, a plain dialog otherwise.
    popoverController_ = VantoroDelegate::isIPad();
    library->showLibrary(popoverController_ ? std::optional(kPopoverRect) : std::nullopt);
}

void VantoroCamera::imagePickerDidFinishPickingImage(ImagePicker&, const platform::ui::RgbImage& image) {
    // Cleared so didFinishWithCamera fires no cancel event after a picture.
    cancelled_ = false;
    didTakePicture(image);
    didFinishWithCamera();
}

void VantoroCamera::imagePickerDidCancel(ImagePicker&) {
    cancelled_ = true;
    didFinishWithCamera();
}

void VantoroCamera::didTakePicture(const platform::ui::RgbImage& image) {
    const auto picture = platform::ui::Image::fromRgb(image);
    // PNG ignores the quality; JPEG gets picQuality_ back as a whole number, 0.7 becoming 70.
    const std::string data = isPng(picType_) ? picture.encodePng()
                                             : picture.encodeJpeg(static_cast<int>(std::lround(picQuality_ * 100)));
    const auto path = prepareFolder() ? nextPicturePath() : std::filesystem::path();
    const std::string name = path.filename().string();
    // The album copy is made before the folder write, so it exists even when that write fails.
    if (saveToLibrary_ && !data.empty()) platform::device::saveToPhotoAlbum(data, name);
    // The failure event carries the name, which is empty when no path could be made.
    if (data.empty() || path.empty() || !platform::Files::writeAtomic(path, data)) {
        fireAdd(false, "filename", name);
        return;
    }
    // A name already listed only fires the success event; the list stays as it is.
    if (pictureList_.entries().contains(name)) {
        fireAdd(true, "filename", name);
        return;
    }
    pictureList_.entries()[name] = {{"file", name}};
    pictureList_.store();
    // The array push and the add event go in one script, so the array is updated before the
    // handler runs.
    inject("Vantoro.picturelist.push('" + platform::escapeScriptString(name) + "');" +
           platform::EventScript(kAddEvent).field("success", true).field("filename", name).str());
}

std::filesystem::path VantoroCamera::nextPicturePath() const {
    return platform::Files::firstFreeNumberedName(pictureList_.folder(), "picture_", "." + picType_).value_or("");
}

// The library closes itself (dialog or popover) before it reports; the camera screen is
// dismissed here.
void VantoroCamera::didFinishWithCamera() {
    // Both are stopped and closed whichever source was used.
    imagePickerController_->stopCamera();
    imagePickerController_->closeLibrary();
    popoverController_ = false;
    const auto master = VantoroViewController::masterViewController();
    // Dismissed only when the picker is the modal view shown, so another modal view stays.
    if (master && master->modalViewController() == imagePickerController_) master->dismissModalViewController(false);
    busyGettingPicture_ = false;
    // Only a cancel fires here; a picked picture was reported by didTakePicture.
    if (cancelled_) inject(platform::EventScript("vantoro.camera.picture.cancel").field("success", false));
}

void VantoroCamera::deletePicture(const Arguments& arguments, const Options&) {
    const std::string& argument = arguments.at(0);
    const auto slash = argument.rfind('/');
    // An empty argument becomes "none"; a text without "/" is used whole, otherwise the part after
    // the last "/".
    const std::string name = argument.empty() ? "none" : slash == std::string::npos ? argument : argument.substr(slash + 1);
    // Only a name in the pictures folder: "x/.." would name the web folder itself.
    std::error_code error;
    const bool removed = !argument.empty() && platform::Files::isSafeSegment(name) && prepareFolder() &&
                         std::filesystem::remove(pictureList_.folder() / name, error);
    if (!removed) {
        inject(platform::EventScript("vantoro.camera.picture.remove").field("success", false).field("filename", name));
        return;
    }
    pictureList_.entries().erase(name);
    pictureList_.store();
    const std::string quoted = platform::escapeScriptString(name);
    // i advances only when nothing was spliced, so adjacent duplicates are all removed; the remove
    // event follows in the same script.
    inject("var i = 0; while (i < Vantoro.picturelist.length) { if (Vantoro.picturelist[i] == '" + quoted +
           "') { Vantoro.picturelist.splice(i, 1); } else { i++; }};" +
           platform::EventScript("vantoro.camera.picture.remove").field("success", true).field("filename", name).str());
}

void VantoroCamera::clearPictures(const Arguments&, const Options&) {
    if (prepareFolder()) {
        platform::Files::removeUnder(pictureList_.appDirectory(), pictureList_.folder());
        // Runs again so the folder exists after removeUnder has taken it away.
        prepareFolder();
    }
    pictureList_.entries() = nlohmann::json::object();
    pictureList_.store();
    // The emptied array and the clear event go in one script, so the array is reset before the
    // event.
    inject("Vantoro.picturelist = new Array();" +
           platform::EventScript("vantoro.camera.picture.clear").field("success", true).str());
}

void VantoroCamera::fireAdd(bool success, const std::string& field, const std::string& value) {
    // The add event with success and one more field, either a message or a file name.
    inject(platform::EventScript(kAddEvent).field("success", success).field(field, value));
}

void VantoroCamera::inject(std::string script) {
    // Without a web view the script is dropped.
    if (const auto view = webView()) view->injectJS(std::move(script));
}
