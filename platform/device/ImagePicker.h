#pragma once

#include "platform/device/CameraSource.h"
#include "platform/ui/FrameView.h"
#include "platform/ui/RgbImage.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::media {
class MovieRecorder;
}

namespace platform::device {

enum class ImagePickerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };
enum class CameraCaptureMode { Photo, Movie };

class ImagePicker;

// Hears how a picker ended, on the main thread. The delegate closes the picker itself.
class ImagePickerDelegate {
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void imagePickerDidFinishPickingImage(ImagePicker& picker, const ui::RgbImage& image) = 0;
    virtual void imagePickerDidCancel(ImagePicker& picker) = 0;
    // A movie was recorded into the file; an empty path when it could not be completed.
    // Pickers never asked for movies need not listen.
    virtual void imagePickerDidFinishPickingMovie(ImagePicker& picker, const std::filesystem::path& movie) {
        (void)picker;
        (void)movie;
    }
};

// Takes a picture with a camera or picks one from the photo library.
//
// The camera is a screen of its own, shown modally: the chosen camera's live picture, "Take
// Picture" (in the movie mode "Record", then "Stop"), "Cancel", and "Rear" and "Front" when both
// cameras exist. Movies go to "movie_%03d.mov" of the temporary folder. The library is a file
// chooser for the pictures gdk-pixbuf reads, opened in the Pictures folder (the saved-photos
// album source opens it in photoAlbumFolder()), as a dialog or as a popover pointing at a
// rectangle of the window; headless it waits for the test to choose a file or cancel. The
// library and the album are there unless the setting "device.photos.library" is false.
class ImagePicker : public ui::ViewController {
public:
    static constexpr const char* kLibrarySetting = "device.photos.library";
    static constexpr const char* kAlbumSetting = "device.photos.album";
    static constexpr const char* kTakePicture = "Take Picture";
    static constexpr const char* kCancel = "Cancel";
    static constexpr const char* kRecord = "Record";
    static constexpr const char* kStop = "Stop";

    static bool isSourceTypeAvailable(ImagePickerSourceType source);
    static bool isCameraDeviceAvailable(CameraPosition position);
    // A camera exists and movies can be recorded.
    static bool isMovieCaptureAvailable();

    explicit ImagePicker(ui::Rect frame);
    ~ImagePicker() override;

    // Non-owning: the delegate outlives the picker or is cleared first.
    void setDelegate(ImagePickerDelegate* delegate) { delegate_ = delegate; }
    void setSourceType(ImagePickerSourceType source) { sourceType_ = source; }
    ImagePickerSourceType sourceType() const { return sourceType_; }
    void setCameraDevice(CameraPosition position);
    CameraPosition cameraDevice() const { return cameraDevice_; }
    // Set before the screen loads.
    void setCameraCaptureMode(CameraCaptureMode mode) { captureMode_ = mode; }
    CameraCaptureMode cameraCaptureMode() const { return captureMode_; }

    // The camera screen.
    void loadView() override;
    void viewDidAppear(bool animated) override;
    // The newest frame of the camera on screen; empty before the first.
    const ui::RgbImage& currentFrame() const;
    // The user's choices on the camera screen: false when there is no frame to take yet.
    bool takePicture();
    // In the movie mode: "Record" starts, "Stop" ends the movie and reports it.
    void toggleRecording();
    bool isRecording() const { return recorder_ != nullptr; }
    void cancel();
    // Stops the live picture (the screen stays until dismissed).
    void stopCamera();

    // The library chooser: a dialog, or a popover pointing at `from` in the key window.
    void showLibrary(std::optional<ui::Rect> from = std::nullopt);
    void closeLibrary();
    bool isLibraryShown() const { return libraryShown_; }
    bool isLibraryInPopover() const { return libraryPopover_; }
    // The user chose this file in the library: false when it holds no picture we can read.
    bool chooseFile(const std::filesystem::path& file);

private:
    void startCamera();
    void showFrame(const ui::RgbImage& frame);
    void addCameraSwitch(ui::View& root);
    void pressShutter();

    ImagePickerDelegate* delegate_ = nullptr;
    ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
    CameraPosition cameraDevice_ = CameraPosition::Rear;
    CameraCaptureMode captureMode_ = CameraCaptureMode::Photo;
    std::shared_ptr<ui::Button> shutter_;
    std::unique_ptr<media::MovieRecorder> recorder_;
    ui::Rect frame_;
    std::shared_ptr<ui::FrameView> picture_;
    CameraSource::ListenerId listener_ = 0;
    CameraPosition listening_ = CameraPosition::Rear;
    bool libraryShown_ = false;
    bool libraryPopover_ = false;
    void* libraryWidget_ = nullptr;  // the GTK dialog or popover while shown
};

// The folder pictures are saved to: the setting "device.photos.album", else the user's
// Pictures folder.
std::filesystem::path photoAlbumFolder();

// Adds a picture file to the album under `name`, or under "<stem>-<n><extension>" with the
// first free number when that is taken: a file already there is never replaced. The new
// file's path, or nothing (logged) when it could not be written.
std::optional<std::filesystem::path> saveToPhotoAlbum(std::string_view bytes, const std::string& name);

}  // namespace platform::device
