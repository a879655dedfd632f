// A page in the running container takes a picture on the GTK camera screen and uploads it from
// its "_pictures" folder to a server, following the progress: WebKitGTK under Xvfb.
#include "core/views/VantoroViewController.h"
#include "platform/device/ImagePicker.h"
#include "platform/io/Files.h"
#include "services/ContainerPage.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;
using json = nlohmann::json;
using platform::device::ImagePicker;

namespace {

// Asks for a picture at once; when it is stored, uploads it with the folder "shots".
constexpr const char* kUploadPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function report(kind, value) { Vantoro.exec('CameraProbe', 'report', [kind, JSON.stringify(value)]); }
var progress = [];
function onProgress(sent, total) { progress.push([sent, total]); }
document.addEventListener('vantoro.camera.picture.add', function (e) {
    report('added', {success: e.success, filename: e.filename, list: Vantoro.picturelist.slice()});
    if (!e.success) return;
    var local = location.href.replace(/index\.html.*$/, '') + '_pictures/' + e.filename;
    report('local', local);
    Vantoro.exec('VantoroFile', 'uploadToServer', [local, 'UPLOAD_URL', 'shots', 'image/jpeg', 'onProgress']);
});
document.addEventListener('vantoro.file.upload', function (e) {
    report('uploaded', {success: e.success, localURL: e.localURL, message: e.message, progress: progress});
});
function waitForContainer() {
    if (Vantoro.isnative !== true) { setTimeout(waitForContainer, 100); return; }
    Vantoro.exec('VantoroCamera', 'takePicture', [80, 0, 'jpg']);
    report('asked', true);
}
window.addEventListener('load', waitForContainer);
</script></head><body>camera</body></html>)HTML";

// The parts of a multipart form body, by field name.
std::map<std::string, std::string> formFields(const std::string& body, const std::string& contentType) {
    std::map<std::string, std::string> fields;
    // The boundary follows boundary= (9 characters) in the header, and each part in the body opens
    // with it after two dashes.
    const std::string boundary = "--" + contentType.substr(contentType.find("boundary=") + 9);
    std::size_t at = body.find(boundary);
    while (at != std::string::npos) {
        // Part headers begin after the delimiter and its CRLF, hence the 2.
        const std::size_t head = at + boundary.size() + 2;
        // A part ends at CRLF plus the next delimiter; the closing delimiter has none after it,
        // which ends the loop.
        const std::size_t next = body.find("\r\n" + boundary, head);
        if (next == std::string::npos) break;
        const std::size_t blank = body.find("\r\n\r\n", head);
        const std::size_t nameAt = body.find("name=\"", head) + 6;
        // The name is the quoted value after name=, and the content is everything from the blank
        // line to the CRLF before the next delimiter; a part with name="folder", a blank line,
        // then shots and CRLF gives folder = shots. A repeated name keeps the last part.
        fields[body.substr(nameAt, body.find('"', nameAt) - nameAt)] = body.substr(blank + 4, next - blank - 4);
        at = next + 2;
    }
    return fields;
}

class CameraUploadE2E : public ContainerPage {
protected:
    // The page is supplied in SetUp, once the receiver's address can be put into it.
    CameraUploadE2E() : ContainerPage("CameraProbe", "") {}

    void SetUp() override {
        ContainerPage::SetUp();
        std::string page = kUploadPage;
        // Swaps the ten-character UPLOAD_URL placeholder for the receiver's /upload address.
        page.replace(page.find("UPLOAD_URL"), 10, receiver.url("/upload"));
        bundle.page = [page](const std::string&) { return page; };
        receiver.reply("/upload", testkit::CannedReply(200, "stored"));

        // A 120 by 90 solid-colour PNG serves as the camera's frame, so the stored picture's size
        // can be checked later.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 120, 90);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0.2, 0.5, 0.9);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(surface, frameFile.c_str());
        cairo_surface_destroy(surface);
        // The camera images setting lists that PNG, and the album setting points at a folder under
        // the documents root.
        platform::Settings::shared().replace({{"device.camera.images", {frameFile.string()}},
                                              {ImagePicker::kAlbumSetting, (documents.root() / "album").string()}});
    }

    // The camera screen once it is back on screen with a frame, or null.
    std::shared_ptr<ImagePicker> cameraScreen() {
        std::shared_ptr<ImagePicker> screen;
        tolbin::test::pumpUntil([&] {
            const auto master = VantoroViewController::masterViewController();
            // Each check looks up the master controller's modal controller afresh, keeping it only
            // if it is an ImagePicker.
            screen = master ? std::dynamic_pointer_cast<ImagePicker>(master->modalViewController()) : nullptr;
            return screen && !screen->currentFrame().empty();
        });
        return screen;
    }

    testkit::LoopbackServer receiver;
    fs::path frameFile = documents.root() / "frame.png";
};

TEST_F(CameraUploadE2E, APictureTakenOnTheCameraScreenIsUploadedWithProgress) {
    launch();
    ASSERT_EQ(waitForReport("asked"), json(true));
    const auto screen = cameraScreen();
    ASSERT_NE(screen, nullptr) << "no camera screen";
    std::shared_ptr<platform::ui::Button> take;
    for (const auto& view : screen->view()->subviews()) {
        auto button = std::dynamic_pointer_cast<platform::ui::Button>(view);
        // The take-picture button is found among the subviews by its title constant; if several
        // match, the last one wins.
        if (button && button->currentTitle() == ImagePicker::kTakePicture) take = button;
    }
    ASSERT_NE(take, nullptr);
    EXPECT_TRUE(take->tap());

    const auto added = waitForReport("added");
    // The first picture is numbered 001 and is the page's only listed picture.
    EXPECT_EQ(added, json({{"success", true}, {"filename", "picture_001.jpg"}, {"list", {"picture_001.jpg"}}}));
    const auto uploaded = waitForReport("uploaded");
    ASSERT_TRUE(uploaded.is_object());
    EXPECT_EQ(uploaded["success"], true) << uploaded["message"];
    EXPECT_EQ(uploaded["localURL"], waitForReport("local"));
    // The page built this address from its own location, and it must point at the local server's
    // path for the application, the release and the _pictures folder.
    EXPECT_EQ(uploaded["localURL"], "http://localhost:" + std::to_string(localServerPort()) + "/" + bundle.kApp + "/" +
                                        bundle.kRel + "/_pictures/picture_001.jpg");

    const fs::path stored =
        documents.documents() / "VantoroCache" / bundle.kApp / bundle.kRel / "_pictures" / "picture_001.jpg";
    const auto bytes = platform::Files::readFile(stored);
    ASSERT_TRUE(bytes);
    const auto picture = platform::device::readRgbImage(stored);
    ASSERT_TRUE(picture);
    // The stored JPEG decodes to the size of the frame drawn in SetUp.
    EXPECT_EQ(picture->width, 120);
    EXPECT_EQ(picture->height, 90);

    ASSERT_EQ(receiver.requests().size(), 1u);
    const auto request = receiver.requests()[0];
    // Exactly one request was made; its multipart fields carry the file name, the folder the page
    // passed, and the file data.
    auto fields = formFields(request.body, request.header("Content-Type"));
    EXPECT_EQ(fields["Filename"], "picture_001.jpg");
    EXPECT_EQ(fields["folder"], "shots");
    EXPECT_TRUE(fields["Filedata"] == *bytes) << "the file arrives as stored";

    const auto& progress = uploaded["progress"];
    ASSERT_FALSE(progress.empty());
    const auto total = static_cast<std::int64_t>(request.body.size());
    // The final progress call reports the whole body length as both sent and total, so progress
    // counts the multipart body, not just the picture bytes.
    EXPECT_EQ(progress.back(), json({total, total}));
}

}  // namespace
