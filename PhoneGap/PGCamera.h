#pragma once

#include "PhoneGap/PGPlugin.h"
#include "platform/device/ImagePicker.h"

#include <memory>
#include <optional>
#include <string>

// The picker of one getPicture call, with the call's settings.
class CameraPicker : public platform::device::ImagePicker {
public:
    struct Size {
        int width;
        int height;
    };

    using ImagePicker::ImagePicker;

    std::string callbackId;
    int quality = 100;
    std::optional<Size> targetSize;
    int returnType = 0;    // 1 a file address, else Base64 text
    int encodingType = 0;  // 1 PNG, else JPEG
    bool popoverController = false;
};

// Takes a picture with the camera or picks one from the library or the album, and answers its
// address under the web root or the picture itself as Base64 text. Main thread only.
class PGCamera : public PGPlugin, public platform::device::ImagePickerDelegate {
public:
    static constexpr const char* kServiceName = "com.phonegap.camera";
    static constexpr const char* kNoCamera = "no camera available";
    static constexpr const char* kNoImage = "no image selected";
    static constexpr const char* kNotSaved = "The picture could not be saved.";

    ~PGCamera() override;

    // Arguments: callback id. Options "sourceType", "quality", "destinationType",
    // "encodingType", "targetWidth", "targetHeight", "allowEdit".
    void getPicture(const Arguments& arguments, const Options& options);

    // The picker of the call under way; null between calls.
    std::shared_ptr<CameraPicker> pickerController() const { return pickerController_; }

    // platform::device::ImagePickerDelegate
    void imagePickerDidFinishPickingImage(platform::device::ImagePicker& picker,
                                          const platform::ui::RgbImage& image) override;
    void imagePickerDidCancel(platform::device::ImagePicker& picker) override;

private:
    void present(CameraPicker& picker);
    // Closes the picker's screen and lets the picker go.
    void finish();
    // The answer for the picture: its address or its Base64 text, or a failure's text.
    void answerPicture(const CameraPicker& picker, const std::string& data);
    void answer(const std::string& callbackId, const std::string& text, bool success) const;

    std::shared_ptr<CameraPicker> pickerController_;
};
