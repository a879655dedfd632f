// The camera and media capture names of the PhoneGap 1.x page interface.
#include "PhoneGap/PluginResult.h"
#include "PageInterface.h"

using nlohmann::json;
using Status = PluginResultStatus;

namespace {

// Adds nothing to PageInterfaceTest and only gives these tests their own suite name.
class PageCaptureTest : public PageInterfaceTest {};

TEST_F(PageCaptureTest, CameraHasTheDocumentedConstants) {
    expectFunctions({"navigator.camera.getPicture"});
    // Each expression is compared as JSON, so an object such as Camera.DestinationType must have
    // exactly these keys and numbers. The last entry checks that navigator.camera.MediaType is the
    // same object as Camera.MediaType.
    expectValues({
        {"Camera.DestinationType", {{"DATA_URL", 0}, {"FILE_URI", 1}}},
        {"Camera.PictureSourceType", {{"PHOTOLIBRARY", 0}, {"CAMERA", 1}, {"SAVEDPHOTOALBUM", 2}}},
        {"Camera.EncodingType", {{"JPEG", 0}, {"PNG", 1}}},
        {"Camera.MediaType", {{"PICTURE", 0}, {"VIDEO", 1}, {"ALLMEDIA", 2}}},
        {"navigator.camera.MediaType === Camera.MediaType", true},
    });
}

TEST_F(PageCaptureTest, CaptureHasTheDocumentedNamesConstantsAndDefaults) {
    expectFunctions({"navigator.device.capture.captureAudio", "navigator.device.capture.captureImage",
                     "navigator.device.capture.captureVideo", "MediaFile.prototype.getFormatData"});
    // The error codes are read as one array, so their order and the jump to 20 are checked
    // together. Constructors called with no arguments must give null for codes and modes, 1 for
    // limit and 0 for sizes and durations.
    expectValues({
        {"[CaptureError.CAPTURE_INTERNAL_ERR, CaptureError.CAPTURE_APPLICATION_BUSY, CaptureError.CAPTURE_INVALID_ARGUMENT,"
         " CaptureError.CAPTURE_NO_MEDIA_FILES, CaptureError.CAPTURE_NOT_SUPPORTED]",
         {0, 1, 2, 3, 20}},
        {"new CaptureError()", {{"code", nullptr}}},
        {"new CaptureError(3).code", 3},
        {"new CaptureAudioOptions()", {{"limit", 1}, {"duration", 0}, {"mode", nullptr}}},
        {"new CaptureImageOptions()", {{"limit", 1}, {"mode", nullptr}}},
        {"new CaptureVideoOptions()", {{"limit", 1}, {"duration", 0}, {"mode", nullptr}}},
        {"new ConfigurationData()", {{"type", nullptr}, {"height", 0}, {"width", 0}}},
        {"new MediaFile('a.wav', '/t/a.wav', 'audio/wav', null, 4)",
         {{"name", "a.wav"}, {"fullPath", "/t/a.wav"}, {"type", "audio/wav"}, {"lastModifiedDate", nullptr}, {"size", 4}}},
        {"new MediaFile() instanceof File", true},
        {"new MediaFileData()", {{"codecs", nullptr}, {"bitrate", 0}, {"height", 0}, {"width", 0}, {"duration", 0}}},
        {"[navigator.device.capture.supportedAudioModes, navigator.device.capture.supportedImageModes,"
         " navigator.device.capture.supportedVideoModes]",
         {json::array(), json::array(), json::array()}},
    });
}

// A page-made MediaFile asks for the format data of its path and type.
TEST_F(PageCaptureTest, FormatDataOfAPageMadeMediaFileIsMediaFileData) {
    // The callback stores in the global got whether data is a MediaFileData, along with its
    // duration and codecs.
    runInPage("var got = null; new MediaFile('a.wav', '/t/a.wav', 'audio/wav').getFormatData("
        "function (data) { got = [data instanceof MediaFileData, data.duration, data.codecs]; });");
    // The call is one address: plugin and action as host, then callback id Mediacapture0, then the
    // path and type as percent-encoded path parts, with the empty options object {} encoded as the
    // query.
    EXPECT_EQ(allSent(), std::vector<std::string>{"vantoro://com.phonegap.mediacapture.getFormatData/Mediacapture0/"
                                                  "%2Ft%2Fa.wav/audio%2Fwav?%7B%7D"});
    // Plays the container's answer, a success callback for Mediacapture0 with a duration of 1.5.
    // The page casts it to a MediaFileData, so got becomes [true, 1.5, null].
    runInPage(PluginResult::resultWithStatusMessageAsDictionary(
            Status::Ok, {{"codecs", nullptr}, {"bitrate", 0}, {"height", 0}, {"width", 0}, {"duration", 1.5}})
            .toSuccessCallbackString("Mediacapture0"));
    EXPECT_EQ(page.value("got"), json({true, 1.5, nullptr}));
}

}  // namespace
