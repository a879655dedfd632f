/*
 * Serves the page's media capture calls. Audio capture builds a recorder screen, marks the plugin
 * busy and presents it. Picture and movie capture set up a camera picker, store the callback id
 * and wanted type on it, make this plugin its delegate and present it. The picker's finish and
 * cancel callbacks dismiss it, turn the result into a file in the temporary root, and answer with
 * a media file dictionary or an error object. Format data and supported modes are answered
 * straight from file and device queries, without any screen.
 */
#include "PhoneGap/PGCapture.h"

#include "PhoneGap/AudioRecorderViewController.h"
#include "PhoneGap/FileRoots.h"
#include "PhoneGap/PGFile.h"
#include "PhoneGap/PluginResult.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/CaptureSource.h"
#include "platform/io/Files.h"
#include "platform/io/Json.h"
#include "platform/media/MediaInfo.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

#include <chrono>
#include <utility>

using platform::device::CameraCaptureMode;
using platform::device::ImagePicker;
using platform::device::ImagePickerSourceType;
using nlohmann::json;

namespace {

// JPEG quality for every captured picture whose asked-for type is anything but "image/png", an
// empty type included.
constexpr int kCapturedJpegQuality = 50;
constexpr const char* kPng = "image/png";

// Whether a camera source exists; picture capture and the image entries of getMediaModes both
// depend on it.
bool hasCamera() { return ImagePicker::isSourceTypeAvailable(ImagePickerSourceType::Camera); }

// Opens the capture source a recording would read, and lets it go again.
bool hasAudioInput() { return audio::CaptureSource::open(44100, 1) != nullptr; }

// Only a positive number counts. A missing key, a non-number, 0 or a negative value all give no
// limit. For example {"duration": 10.5} gives 10.5, while {"duration": "10"} gives nothing. The
// object check comes first because a value that is not an object has no keys to look up.
std::optional<double> durationOption(const Options& options) {
    const auto& values = options.values();
    const auto found = values.is_object() ? values.find("duration") : values.end();
    if (!values.is_object() || found == values.end() || !found->is_number()) return std::nullopt;
    const double seconds = found->get<double>();
    return seconds > 0 ? std::optional(seconds) : std::nullopt;
}

// The string at the key, or an empty text when the options are not an object, the key is missing
// or its value is not a string. So {"mode": 5} reads as empty, which later means JPEG.
std::string textOption(const Options& options, const char* key) {
    const auto& values = options.values();
    const auto found = values.is_object() ? values.find(key) : values.end();
    return values.is_object() && found != values.end() && found->is_string() ? found->get<std::string>() : "";
}

// The standard does not fix the file clock's epoch, so the time is first moved to the system
// clock. It is then counted in milliseconds from the system epoch, and fractions are kept.
double millisecondsSince1970(std::filesystem::file_time_type time) {
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration<double, std::milli>(system.time_since_epoch()).count();
}

// One supported-mode entry. Only the type carries information; width and height are sent as 0.
json mode(const char* type) { return {{"height", 0}, {"width", 0}, {"type", type}}; }

// The dictionary's fields the file's kind can tell.
void fillFormatData(json& data, const std::filesystem::path& file, const std::string& type) {
    // The type is matched by substring, so "image/png" takes the first branch. A type naming none
    // of the three kinds leaves every default in place. Each field is overwritten only when its
    // reader succeeds, so an unreadable file keeps the zeros and nulls that getFormatData set up.
    if (type.find("image/") != std::string::npos) {
        if (const auto size = platform::ui::Image::readSize(file)) {
            data["width"] = size->width;
            data["height"] = size->height;
        }
    } else if (type.find("video/") != std::string::npos) {
        if (const auto media = platform::media::discoverMedia(file)) {
            data["duration"] = media->duration;
            data["width"] = double(media->width);
            data["height"] = double(media->height);
        }
    } else if (type.find("audio/") != std::string::npos) {
        // The audio duration comes from the player. Bitrate is added only when media discovery
        // reports one; otherwise the default 0 stays.
        if (const auto player = audio::AudioPlayer::initWithContentsOfFile(file)) {
            data["duration"] = player->duration();
            const auto media = platform::media::discoverMedia(file);
            if (media && media->bitrate) data["bitrate"] = *media->bitrate;
        }
    }
}

}  // namespace

// Clears the picker's delegate so the picker no longer points at this plugin once it is gone. A
// recorder screen that is still held is told its command is ending.
PGCapture::~PGCapture() {
    if (pickerController_) pickerController_->setDelegate(nullptr);
    if (recorderScreen_) recorderScreen_->commandWillGo();
}

// The checks run in this order: busy first, then audio input. So a busy plugin answers
// kApplicationBusy even on a device without a microphone. inUse_ stays true until setInUse clears
// it; this method only ever sets it.
void PGCapture::captureAudio(const Arguments& arguments, const Options& options) {
    const std::string& callbackId = arguments.at(0);
    if (inUse_) {
        answerError(callbackId, kApplicationBusy);
        return;
    }
    // A screen that could only fail is not opened.
    if (!hasAudioInput()) {
        answerError(callbackId, kNotSupported);
        return;
    }
    // A screen left over from an earlier call is told its command is going before the new screen
    // replaces it in recorderScreen_.
    if (recorderScreen_) recorderScreen_->commandWillGo();
    recorderScreen_ = std::make_shared<AudioRecorderViewController>(*this, durationOption(options), callbackId);
    inUse_ = true;
    // Without a master view (a headless page) the screen is there for whoever shows it.
    if (const auto master = appViewController()) master->presentModalViewController(recorderScreen_, true);
}

// Dismisses only when the modal view is this very screen, compared by address. A picker or other
// modal shown later is therefore not closed on behalf of an older screen.
void PGCapture::dismissRecorder(const AudioRecorderViewController& screen) {
    const auto master = appViewController();
    if (master && master->modalViewController().get() == &screen) master->dismissModalViewController(true);
}

// Unlike audio, inUse_ is not consulted here. Each call overwrites the callback id on the reused
// picture picker through present.
void PGCapture::captureImage(const Arguments& arguments, const Options& options) {
    if (!hasCamera()) {
        answerError(arguments.at(0), kNotSupported);
        return;
    }
    // The picture picker is kept from call to call; a movie one is not reused for pictures.
    if (!pickerController_ || pickerController_->cameraCaptureMode() != CameraCaptureMode::Photo) {
        replacePicker(CameraCaptureMode::Photo);
    }
    // The type is kept on the picker because the answer is built later, in the delegate callback.
    // An absent mode leaves it empty, which gives JPEG.
    pickerController_->mimeType = textOption(options, "mode");
    present(*pickerController_, arguments.at(0));
}

// A new movie picker is made on every call, and it replaces whatever picker was held before.
void PGCapture::captureVideo(const Arguments& arguments, const Options&) {
    if (!ImagePicker::isMovieCaptureAvailable()) {
        answerError(arguments.at(0), kNotSupported);
        return;
    }
    replacePicker(CameraCaptureMode::Movie);
    present(*pickerController_, arguments.at(0));
}

// The old picker's delegate is cleared first, so only the new picker reports to this plugin. The
// new one is sized to the web view's frame. When there is no master view or no web view, it takes
// the main application frame instead.
void PGCapture::replacePicker(CameraCaptureMode mode) {
    if (pickerController_) pickerController_->setDelegate(nullptr);
    const auto master = appViewController();
    const auto main = master ? master->getWebView() : nullptr;
    pickerController_ = std::make_shared<PGImagePicker>(main ? main->frame() : platform::ui::mainApplicationFrame());
    pickerController_->setSourceType(ImagePickerSourceType::Camera);
    pickerController_->setCameraCaptureMode(mode);
}

// The delegate and callback id are set before presenting, so the finish or cancel callback can
// read the id back from pickerController_. Both callers pass *pickerController_, and the shared
// pointer member is what goes to the master view.
void PGCapture::present(PGImagePicker& picker, const std::string& callbackId) {
    picker.setDelegate(this);
    picker.callbackId = callbackId;
    // Without a master view (a headless page) the screen is there for whoever shows it.
    if (const auto master = appViewController()) master->presentModalViewController(pickerController_, true);
}

// The camera is stopped in every case. The picker is dismissed only when the shown modal is still
// the current picker.
void PGCapture::dismiss() {
    pickerController_->stopCamera();
    const auto master = appViewController();
    if (master && master->modalViewController() == pickerController_) master->dismissModalViewController(true);
}

// The callback id is copied before answering. If processImage returns nothing, answerScript
// answers kInternalError.
void PGCapture::imagePickerDidFinishPickingImage(ImagePicker&, const platform::ui::RgbImage& image) {
    dismiss();
    const std::string callbackId = pickerController_->callbackId;
    answerScript(processImage(image, pickerController_->mimeType, callbackId), callbackId);
}

void PGCapture::imagePickerDidFinishPickingMovie(ImagePicker&, const std::filesystem::path& movie) {
    dismiss();
    const std::string callbackId = pickerController_->callbackId;
    // An empty movie path is handled like a failed save and answered with kInternalError.
    answerScript(movie.empty() ? std::nullopt : processVideo(movie, callbackId), callbackId);
}

// A cancel answers the stored callback id with kNoMediaFiles.
void PGCapture::imagePickerDidCancel(ImagePicker&) {
    dismiss();
    answerError(pickerController_->callbackId, kNoMediaFiles);
}

std::optional<std::string> PGCapture::processImage(const platform::ui::RgbImage& image, const std::string& mimeType,
                                                   const std::string& callbackId) {
    const auto picture = platform::ui::Image::fromRgb(image);
    // PNG is chosen only for the exact text "image/png". Any other type, even "image/PNG", is
    // encoded as JPEG at quality 50.
    const bool png = mimeType == kPng;
    const std::string data = png ? picture.encodePng() : picture.encodeJpeg(kCapturedJpegQuality);
    // An empty frame encodes to nothing: nothing was captured.
    if (data.empty()) return std::nullopt;
    // The name ends in .jpg whatever the data, as pages of this interface expect.
    const auto path = platform::Files::firstFreeNumberedName(FileRoots::temporary(), "photo_", ".jpg");
    if (!path) return std::nullopt;
    // The album copy is named after the file's stem plus the extension of the real encoding. It is
    // handed to the album before the temporary file is written, and a failed write then returns
    // nothing to the page.
    platform::device::saveToPhotoAlbum(data, path->stem().string() + (png ? ".png" : ".jpg"));
    if (!platform::Files::writeAtomic(*path, data)) return std::nullopt;
    // An empty type becomes nothing, so getMediaDictionaryFromPath derives the type from the .jpg
    // name. A given type such as "image/png" is reported as asked, even though the file name ends
    // in .jpg.
    return mediaFileScript(*path, mimeType.empty() ? std::nullopt : std::optional(mimeType), callbackId);
}

std::optional<std::string> PGCapture::processVideo(const std::filesystem::path& movie, const std::string& callbackId) {
    std::error_code error;
    // canonical makes the path absolute and fails when the file does not exist. Any error gives
    // nothing, which becomes kInternalError. The type is always taken from the path.
    const auto path = std::filesystem::canonical(movie, error);
    if (error) return std::nullopt;
    return mediaFileScript(path, std::nullopt, callbackId);
}

std::string PGCapture::mediaFileScript(const std::filesystem::path& path, const std::optional<std::string>& mimeType,
                                       const std::string& callbackId) {
    // The dictionary is written to JSON text and passed as the single array element, with
    // kCastMediaFile named as the page-side cast.
    const auto result = PluginResult::resultWithStatusMessageAsArrayCast(
        PluginResultStatus::Ok, {platform::Json::write(getMediaDictionaryFromPath(path, mimeType))}, kCastMediaFile);
    return result.toSuccessCallbackString(callbackId);
}

json PGCapture::getMediaDictionaryFromPath(const std::filesystem::path& path, const std::optional<std::string>& mimeType) {
    // A given type wins. Otherwise it comes from the path, and when neither yields one the type is
    // sent as null. Size and time use separate error codes, so a failed query writes 0 for its own
    // field and leaves the other field intact.
    const auto type = mimeType ? mimeType : PGFile::getMimeTypeFromPath(path.string());
    std::error_code sizeError;
    std::error_code timeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    const auto modified = std::filesystem::last_write_time(path, timeError);
    return {{"name", path.filename().string()},
            {"fullPath", path.string()},
            {"type", type ? json(*type) : json(nullptr)},
            {"size", sizeError ? 0 : size},
            {"lastModifiedDate", timeError ? 0.0 : millisecondsSince1970(modified)}};
}

void PGCapture::getMediaModes(const Arguments&, const Options&) {
    // Audio is always reported as null, even when an audio input exists. The answer calls the
    // page's setSupportedModes directly instead of a callback, so no callback id is read.
    const json modes = {{"image", hasCamera() ? json::array({mode("image/jpeg"), mode(kPng)}) : json(nullptr)},
                        {"video", ImagePicker::isMovieCaptureAvailable() ? json::array({mode("video/quicktime")}) : json(nullptr)},
                        {"audio", nullptr}};
    writeJavascript("navigator.device.capture.setSupportedModes(" + platform::Json::write(modes) + ");");
}

void PGCapture::getFormatData(const Arguments& arguments, const Options&) {
    const std::string& callbackId = arguments.at(0);
    // Only files of the page's own file systems are opened.
    const auto file = FileRoots::confine(arguments.at(1));
    const auto type = !arguments.at(2).empty() ? std::optional(arguments.at(2)) : PGFile::getMimeTypeFromPath(arguments.at(1));
    if (!file || !type) {
        answerError(callbackId, kInvalidArgument);
        return;
    }
    // The values the page receives for any field fillFormatData cannot read; codecs is never
    // filled.
    json data = {{"codecs", nullptr}, {"bitrate", 0}, {"height", 0}, {"width", 0}, {"duration", 0}};
    fillFormatData(data, *file, *type);
    writeJavascript(PluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok, std::move(data))
                        .toSuccessCallbackString(callbackId));
}

void PGCapture::answerScript(const std::optional<std::string>& script, const std::string& callbackId) {
    // A missing script means no file could be kept, and the page gets kInternalError.
    if (script) writeJavascript(*script);
    else answerError(callbackId, kInternalError);
}

void PGCapture::answerError(const std::string& callbackId, int code) const {
    writeJavascript(errorScript(callbackId, code));
}

std::string PGCapture::errorScript(const std::string& callbackId, int code) {
    // Builds the {"code": n} error object and wraps it for the error callback of the given id.
    return PluginResult::resultWithStatusMessageToErrorObject(PluginResultStatus::Ok, code)
        .toErrorCallbackString(callbackId);
}
