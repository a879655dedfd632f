#pragma once

#include "core/bridge/PageInitContributor.h"
#include "core/bridge/VantoroCommand.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/device/ImagePicker.h"
#include "services/media/AppFileList.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Takes pictures with the rear or front camera or imports one from the photo library, keeps
// them in the application's "_pictures" folder with their list, and deletes them. Answers with
// "vantoro.camera.picture.*" events. Main thread only.
class VantoroCamera : public VantoroCommand,
                      public PageInitContributor,
                      public platform::device::ImagePickerDelegate,
                      public std::enable_shared_from_this<VantoroCamera> {
public:
    void initWithWebView(const std::shared_ptr<VantoroWebView>& webView) override;

    // Script commands.
    void takePicture(const Arguments& arguments, const Options& options);  // quality, save to album, type
    void takeFrontPicture(const Arguments& arguments, const Options& options);
    void importPicture(const Arguments& arguments, const Options& options);
    void deletePicture(const Arguments& arguments, const Options& options);  // file
    void clearPictures(const Arguments& arguments, const Options& options);

    // File name to {"file": name}, read once from the user defaults; empty without a
    // configuration.
    nlohmann::json makePictureList();
    void contributePageInit(PageInitScript::State& state, const AppConfig* config) override;

    // The picker, once one was opened.
    std::shared_ptr<platform::device::ImagePicker> imagePickerController() const { return imagePickerController_; }

    // platform::device::ImagePickerDelegate
    void imagePickerDidFinishPickingImage(platform::device::ImagePicker& picker,
                                          const platform::ui::RgbImage& image) override;
    void imagePickerDidCancel(platform::device::ImagePicker& picker) override;

private:
    void openCamera(platform::device::CameraPosition position, const Arguments& arguments);
    void showCameraPicker(platform::device::CameraPosition position);
    void showLibraryPicker();
    std::shared_ptr<platform::device::ImagePicker> picker();
    void didTakePicture(const platform::ui::RgbImage& image);
    void didFinishWithCamera();
    // The pictures folder of the configured application, made when missing; false without one.
    bool prepareFolder();
    std::filesystem::path nextPicturePath() const;
    void fireAdd(bool success, const std::string& field, const std::string& value);
    void inject(std::string script);

    std::shared_ptr<platform::device::ImagePicker> imagePickerController_;
    bool popoverController_ = false;  // the library is shown in a popover
    float picQuality_ = 0.7f;
    std::string picType_ = "jpg";
    bool cancelled_ = false;
    bool saveToLibrary_ = true;
    bool busyGettingPicture_ = false;
    unsigned presentation_ = 0;  // counts openings, so a late re-presentation finds itself stale
    AppFileList pictureList_{"_pictures", &AppDefaultsKey::picture};
};
