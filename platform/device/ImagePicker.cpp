/*
 * Implements the picker's camera screen and its library chooser. Camera frames arrive through a
 * CameraSource listener and go to the frame view, and while recording also to the MovieRecorder.
 * takePicture, toggleRecording, chooseFile and cancel each end by calling the delegate. The GTK
 * callbacks receive the picker as raw user data, so closeLibrary disconnects them before
 * destroying the widget. On a backend other than GTK, showLibrary only records state, and calls to
 * chooseFile or cancel stand in for the user.
 */
#include "platform/device/ImagePicker.h"

#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/media/MovieRecorder.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Settings.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Window.h"

#include <gtk/gtk.h>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::device {
namespace {

using namespace platform::ui;


std::filesystem::path picturesFolder() {
    // The XDG pictures folder when it is set and non-empty, else ~/Pictures.
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES); folder && *folder) return folder;
    return std::filesystem::path(g_get_home_dir()) / "Pictures";
}

GtkFileFilter* pictureFilter() {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Pictures");
    gtk_file_filter_add_pixbuf_formats(filter);
    return filter;
}

std::filesystem::path pathOf(GFile* file) {
    char* path = file ? g_file_get_path(file) : nullptr;
    std::filesystem::path result = path ? path : "";
    g_free(path);
    return result;
}

void onDialogResponse(GtkDialog* dialog, gint response, gpointer self) {
    auto& picker = *static_cast<ImagePicker*>(self);
    if (response == GTK_RESPONSE_ACCEPT) {
        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        const auto path = pathOf(file);
        if (file) g_object_unref(file);
        // A file that cannot be read as a picture falls through to cancel, as does any response
        // other than accept, so the dialog ends either way.
        if (picker.chooseFile(path)) return;
    }
    picker.cancel();
}

void onPopoverFileActivated(GtkFileChooser* chooser, gpointer self) {
    GFile* file = gtk_file_chooser_get_file(chooser);
    const auto path = pathOf(file);
    if (file) g_object_unref(file);
    // Unlike the dialog, a file that fails to read leaves the popover open for another choice.
    static_cast<ImagePicker*>(self)->chooseFile(path);
}

// Closing the popover without a choice cancels, as dismissing the phone's popover does.
void onPopoverClosed(GtkPopover*, gpointer self) {
    auto& picker = *static_cast<ImagePicker*>(self);
    // A cancel is reported only while the library still counts as shown.
    if (picker.isLibraryShown()) picker.cancel();
}

std::filesystem::path libraryFolder(const ImagePicker& picker) {
    return picker.sourceType() == ImagePickerSourceType::SavedPhotosAlbum ? photoAlbumFolder() : picturesFolder();
}

GtkWidget* makeLibraryDialog(ImagePicker& picker) {
    Window* window = Window::keyWindow();
    // The key window, when there is one, becomes the dialog's parent.
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Choose a picture", window ? gtkWindowOf(*window) : nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_add_filter(chooser, pictureFilter());
    gtk_file_chooser_set_current_folder(chooser, libraryFolder(picker).c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), &picker);
    reportFocusChanges(GTK_WINDOW(dialog));
    gtk_widget_show(dialog);
    return dialog;
}

GtkWidget* makeLibraryPopover(ImagePicker& picker, const Rect& from) {
    Window* window = Window::keyWindow();
    GtkWindow* gtkWindow = window ? gtkWindowOf(*window) : nullptr;
    GtkWidget* anchor = gtkWindow ? gtk_bin_get_child(GTK_BIN(gtkWindow)) : nullptr;
    // Without a key window that has a child there is nothing to anchor to, and showLibrary falls
    // back to the dialog.
    if (!anchor) return nullptr;
    GtkWidget* popover = gtk_popover_new(anchor);
    // The rectangle's doubles are truncated to ints. The chooser is also sized to this rectangle.
    const GdkRectangle rect{static_cast<int>(from.x), static_cast<int>(from.y), static_cast<int>(from.width),
                            static_cast<int>(from.height)};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &rect);
    GtkWidget* chooser = gtk_file_chooser_widget_new(GTK_FILE_CHOOSER_ACTION_OPEN);
    gtk_widget_set_size_request(chooser, static_cast<int>(from.width), static_cast<int>(from.height));
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), pictureFilter());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), libraryFolder(picker).c_str());
    g_signal_connect(chooser, "file-activated", G_CALLBACK(onPopoverFileActivated), &picker);
    g_signal_connect(popover, "closed", G_CALLBACK(onPopoverClosed), &picker);
    gtk_container_add(GTK_CONTAINER(popover), chooser);
    gtk_widget_show_all(chooser);
    gtk_popover_popup(GTK_POPOVER(popover));
    return popover;
}

std::shared_ptr<Button> barButton(const char* title, Rect frame) {
    auto button = Button::create(frame);
    button->setTitle(title);
    button->setTitleColor(kWhite);
    return button;
}

}  // namespace

bool ImagePicker::isSourceTypeAvailable(ImagePickerSourceType source) {
    if (source != ImagePickerSourceType::Camera) {
        const auto value = Settings::shared().value(kLibrarySetting);
        return !value.is_boolean() || value.get<bool>();
    }
    return CameraSource::isAvailable(CameraPosition::Rear) || CameraSource::isAvailable(CameraPosition::Front);
}

bool ImagePicker::isCameraDeviceAvailable(CameraPosition position) {
    return CameraSource::isAvailable(position);
}

bool ImagePicker::isMovieCaptureAvailable() {
    return isSourceTypeAvailable(ImagePickerSourceType::Camera) && media::MovieRecorder::isAvailable();
}

ImagePicker::ImagePicker(Rect frame) : frame_(frame) {}

ImagePicker::~ImagePicker() {
    stopCamera();
    closeLibrary();
}

void ImagePicker::setCameraDevice(CameraPosition position) {
    cameraDevice_ = position;
    // Restarts only while a listener is active; otherwise the new position takes effect at the
    // next start.
    if (listener_ == 0) return;
    stopCamera();
    startCamera();
}

void ImagePicker::loadView() {
    auto root = View::create(frame_);
    root->setBackgroundColor(kBlack);
    setView(root);
    const double barTop = frame_.height - kNavigationBarHeight;
    picture_ = FrameView::create({0, 0, frame_.width, barTop});
    root->addSubview(picture_);

    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // Wraps a member function into a button action that holds only a weak reference, so a button
    // outliving the picker does nothing.
    const auto act = [weakSelf](void (ImagePicker::*action)()) {
        return [weakSelf, action] {
            if (auto self = weakSelf.lock()) (static_cast<ImagePicker&>(*self).*action)();
        };
    };
    auto cancelButton = barButton(kCancel, {0, barTop, frame_.width / 3, kNavigationBarHeight});
    cancelButton->addAction(ControlEvent::TouchUpInside, act(&ImagePicker::cancel));
    root->addSubview(cancelButton);
    // The title follows the capture mode at load time, which is why the mode is set before
    // loading.
    shutter_ = barButton(captureMode_ == CameraCaptureMode::Movie ? kRecord : kTakePicture,
                         {frame_.width / 3, barTop, frame_.width / 3, kNavigationBarHeight});
    shutter_->addAction(ControlEvent::TouchUpInside, act(&ImagePicker::pressShutter));
    root->addSubview(shutter_);
    addCameraSwitch(*root);
}

// Rear and front, each a button, only when there is a choice.
void ImagePicker::addCameraSwitch(View& root) {
    // Both cameras must exist.
    if (!isCameraDeviceAvailable(CameraPosition::Rear) || !isCameraDeviceAvailable(CameraPosition::Front)) return;
    const double barTop = frame_.height - kNavigationBarHeight;
    const double width = frame_.width / 6;
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // Two buttons share the bar's last third. With width 360, Rear sits at 240 and Front at 300,
    // each 60 wide.
    for (const auto& [title, position, x] : {std::tuple{"Rear", CameraPosition::Rear, frame_.width * 2 / 3},
                                             std::tuple{"Front", CameraPosition::Front, frame_.width * 2 / 3 + width}}) {
        auto button = barButton(title, {x, barTop, width, kNavigationBarHeight});
        button->addAction(ControlEvent::TouchUpInside, [weakSelf, position = position] {
            if (auto self = weakSelf.lock()) static_cast<ImagePicker&>(*self).setCameraDevice(position);
        });
        root.addSubview(button);
    }
}

void ImagePicker::viewDidAppear(bool) {
    // listener_ of 0 means no listener is active, so a second appearance does not add a second
    // listener.
    if (sourceType_ == ImagePickerSourceType::Camera && listener_ == 0) startCamera();
}

void ImagePicker::startCamera() {
    // Whichever camera there is, when the one asked for is missing.
    if (!CameraSource::isAvailable(cameraDevice_)) {
        cameraDevice_ = cameraDevice_ == CameraPosition::Rear ? CameraPosition::Front : CameraPosition::Rear;
    }
    // With neither camera present, listener_ stays 0 and the screen shows nothing live.
    if (!CameraSource::isAvailable(cameraDevice_)) return;
    // Records which shared source got the listener, because cameraDevice_ can change before
    // stopCamera removes it.
    listening_ = cameraDevice_;
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    listener_ = CameraSource::shared(listening_).addListener([weakSelf](const RgbImage& frame) {
        if (auto self = weakSelf.lock()) static_cast<ImagePicker&>(*self).showFrame(frame);
    });
}

void ImagePicker::stopCamera() {
    if (listener_ == 0) return;
    CameraSource::shared(listening_).removeListener(listener_);
    listener_ = 0;
}

void ImagePicker::showFrame(const RgbImage& frame) {
    if (picture_) picture_->setImage(frame);
    if (recorder_) recorder_->addFrame(frame);
}

const RgbImage& ImagePicker::currentFrame() const {
    // A static empty image keeps the returned reference valid when there is no frame view.
    static const RgbImage none;
    return picture_ ? picture_->image() : none;
}

bool ImagePicker::takePicture() {
    // The frame is copied before the camera stops and the delegate runs.
    const RgbImage frame = currentFrame();
    if (frame.empty()) return false;
    stopCamera();
    if (delegate_) delegate_->imagePickerDidFinishPickingImage(*this, frame);
    return true;
}

void ImagePicker::pressShutter() {
    if (captureMode_ == CameraCaptureMode::Movie) toggleRecording();
    else takePicture();
}

void ImagePicker::toggleRecording() {
    if (!recorder_) {
        const auto file = Files::firstFreeNumberedName(Paths::temporary(), "movie_", ".mov");
        // With no free name, the delegate hears an empty path at once and no recording starts.
        if (!file) {
            if (delegate_) delegate_->imagePickerDidFinishPickingMovie(*this, {});
            return;
        }
        recorder_ = std::make_unique<media::MovieRecorder>(*file);
        // The frame already on screen opens the movie, so it need not wait for the next camera
        // frame.
        if (!currentFrame().empty()) recorder_->addFrame(currentFrame());
        if (shutter_) shutter_->setTitle(kStop);
        return;
    }
    // Moving the recorder out first makes isRecording false and stops showFrame from adding frames
    // before finish runs.
    const auto recorder = std::move(recorder_);
    if (shutter_) shutter_->setTitle(kRecord);
    stopCamera();
    const bool recorded = recorder->finish();
    if (delegate_) delegate_->imagePickerDidFinishPickingMovie(*this, recorded ? recorder->file() : std::filesystem::path());
}

void ImagePicker::cancel() {
    // Drops the recorder without calling finish, so no movie is reported.
    recorder_.reset();
    stopCamera();
    closeLibrary();
    if (delegate_) delegate_->imagePickerDidCancel(*this);
}

void ImagePicker::showLibrary(std::optional<Rect> from) {
    // A second call while the library is shown is ignored.
    if (libraryShown_) return;
    libraryShown_ = true;
    libraryPopover_ = from.has_value();
    // On other backends only the flags are set.
    if (backend() != Backend::Gtk) return;
    auto* widget = from ? makeLibraryPopover(*this, *from) : nullptr;
    libraryWidget_ = widget ? widget : makeLibraryDialog(*this);
    // Reflects what was actually built: a popover request becomes a dialog when there is no
    // anchor.
    libraryPopover_ = widget != nullptr;
}

void ImagePicker::closeLibrary() {
    libraryShown_ = false;
    if (!libraryWidget_) return;
    auto* widget = static_cast<GtkWidget*>(libraryWidget_);
    libraryWidget_ = nullptr;
    // Removes every handler given this picker as data, so destroying the widget cannot call back
    // into the picker.
    g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    gtk_widget_destroy(widget);
}

bool ImagePicker::chooseFile(const std::filesystem::path& file) {
    // Choices are refused unless the library is shown, so a choice after closing does nothing.
    if (!libraryShown_) return false;
    const auto image = readRgbImage(file);
    if (!image) return false;
    // The library closes before the delegate hears the picture.
    closeLibrary();
    if (delegate_) delegate_->imagePickerDidFinishPickingImage(*this, *image);
    return true;
}

std::filesystem::path photoAlbumFolder() {
    if (const auto folder = Settings::shared().text(ImagePicker::kAlbumSetting); folder && !folder->empty()) return *folder;
    return picturesFolder();
}

std::optional<std::filesystem::path> saveToPhotoAlbum(std::string_view bytes, const std::string& name) {
    const auto folder = photoAlbumFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path plain(name);
    // Tries the plain name, then numbered ones: if photo.jpg is taken, photo-2.jpg, then
    // photo-3.jpg, up to 9999.
    for (int number = 1; number < 10000; ++number) {
        const auto file = number == 1 ? folder / plain
                                      : folder / (plain.stem().string() + "-" + std::to_string(number) +
                                                  plain.extension().string());
        // Created only when new: a picture already in the album stays as it is.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // An existing file moves on to the next number; any other open error stops trying.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
            // An interrupted write is retried. A zero or failed write stops with a short count.
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            written += static_cast<std::size_t>(count);
        }
        const bool closed = ::close(fd) == 0;
        if (closed && written == bytes.size()) return file;
        // A short write or a failed close removes the partial file.
        std::filesystem::remove(file, error);
        break;
    }
    // Reached when the open, a write or the close failed, or when every number was taken.
    logError("photo album: cannot save %s in %s: %s", name.c_str(), folder.c_str(), std::strerror(errno));
    return std::nullopt;
}

}  // namespace platform::device
