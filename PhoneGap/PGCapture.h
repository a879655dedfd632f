#pragma once

#include "PhoneGap/PGPlugin.h"
#include "platform/device/ImagePicker.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class AudioRecorderViewController;

// The picker of a capture call.
class PGImagePicker : public platform::device::ImagePicker {
public:
    using ImagePicker::ImagePicker;

    std::string callbackId;
    std::string mimeType;  // the picture type asked for
};

// W3C media capture: photos and movies from the camera screen, the modes the device supports
// and the format data of media files. Captured files land in the temporary file system and
// reach the page as media file dictionaries; failures as {"code": n}. Main thread only.
class PGCapture : public PGPlugin, public platform::device::ImagePickerDelegate {
public:
    static constexpr const char* kServiceName = "com.phonegap.mediacapture";
    static constexpr const char* kCastMediaFile = "navigator.device.capture._castMediaFile";

    // The W3C capture error codes.
    static constexpr int kInternalError = 0;
    static constexpr int kApplicationBusy = 1;
    static constexpr int kInvalidArgument = 2;
    static constexpr int kNoMediaFiles = 3;
    static constexpr int kNotSupported = 20;

    ~PGCapture() override;

    // Arguments: callback id. Option "duration": seconds, 0 for no limit. Opens the recorder
    // screen; one at a time.
    void captureAudio(const Arguments& arguments, const Options& options);
    // Arguments: callback id. Option "mode": the picture type, "image/png" or JPEG.
    void captureImage(const Arguments& arguments, const Options& options);
    // Arguments: callback id.
    void captureVideo(const Arguments& arguments, const Options& options);
    void getMediaModes(const Arguments& arguments, const Options& options);
    // Arguments: callback id, full path, optional MIME type.
    void getFormatData(const Arguments& arguments, const Options& options);

    // The callback script for a captured picture or movie; nothing when it could not be kept.
    std::optional<std::string> processImage(const platform::ui::RgbImage& image, const std::string& mimeType,
                                            const std::string& callbackId);
    std::optional<std::string> processVideo(const std::filesystem::path& movie, const std::string& callbackId);
    static nlohmann::json getMediaDictionaryFromPath(const std::filesystem::path& path,
                                                     const std::optional<std::string>& mimeType);

    // While the recorder screen is open.
    bool inUse() const { return inUse_; }
    void setInUse(bool inUse) { inUse_ = inUse; }
    // The recorder screen that is open or was last.
    std::shared_ptr<AudioRecorderViewController> recorderScreen() const { return recorderScreen_; }
    void dismissRecorder(const AudioRecorderViewController& screen);
    static std::string errorScript(const std::string& callbackId, int code);
    // The success callback with the file's media dictionary.
    static std::string mediaFileScript(const std::filesystem::path& path, const std::optional<std::string>& mimeType,
                                       const std::string& callbackId);

    // The picker of the capture under way or the last one.
    std::shared_ptr<PGImagePicker> pickerController() const { return pickerController_; }

    // platform::device::ImagePickerDelegate
    void imagePickerDidFinishPickingImage(platform::device::ImagePicker& picker,
                                          const platform::ui::RgbImage& image) override;
    void imagePickerDidCancel(platform::device::ImagePicker& picker) override;
    void imagePickerDidFinishPickingMovie(platform::device::ImagePicker& picker,
                                          const std::filesystem::path& movie) override;

private:
    void replacePicker(platform::device::CameraCaptureMode mode);
    void present(PGImagePicker& picker, const std::string& callbackId);
    void dismiss();
    void answerScript(const std::optional<std::string>& script, const std::string& callbackId);
    void answerError(const std::string& callbackId, int code) const;

    std::shared_ptr<PGImagePicker> pickerController_;
    std::shared_ptr<AudioRecorderViewController> recorderScreen_;
    bool inUse_ = false;
};
