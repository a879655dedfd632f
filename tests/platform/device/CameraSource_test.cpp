/*
 * Tests for CameraSource: images named in settings are replayed as frames to listeners on the run
 * loop's virtual clock, availability needs images or a video device, setting changes reach a
 * running source, and the front camera reads keys of its own. A last test checks readRgbImage
 * against gdk-pixbuf for several picture formats made with the ImageMagick convert command. The
 * fixture turns the virtual clock on, and its destructor removes each listener it added, clears
 * settings and resets the run loop.
 */
#include "platform/device/CameraSource.h"

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "testkit/LogCapture.h"
#include "testkit/ScratchFolder.h"
#include "testkit/SolidPicture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <vector>

using platform::device::CameraPosition;
using platform::device::CameraSource;
using platform::ui::RgbImage;

namespace {

class CameraSourceTest : public ::testing::Test {
protected:
    // Lets the tests move time with RunLoop::advance instead of waiting.
    CameraSourceTest() { platform::RunLoop::useVirtualClock(true); }
    ~CameraSourceTest() override {
        // The listener lambdas capture this, so they are removed from the shared sources before
        // the fixture they write into is destroyed.
        for (const auto id : listeners) CameraSource::shared().removeListener(id);
        for (const auto id : frontListeners) CameraSource::shared(CameraPosition::Front).removeListener(id);
        platform::Settings::shared().replace(nlohmann::json::object());
        platform::RunLoop::resetForTests();
    }

    // A PNG of one colour.
    std::string image(const std::string& name, double r, double g, double b, int width = 4, int height = 3) {
        // Colour channels are given from 0 to 1; the path is returned as a string so it can go
        // straight into the settings JSON.
        const auto file = folder.path() / name;
        EXPECT_TRUE(testkit::writeSolidPicture(file, r, g, b, width, height));
        return file.string();
    }

    void listen() {
        // Listens on the default shared source; the id is kept so the destructor can remove it.
        listeners.push_back(CameraSource::shared().addListener([this](const RgbImage& frame) { frames.push_back(frame); }));
    }

    ScratchFolder folder;
    std::vector<CameraSource::ListenerId> listeners;
    std::vector<CameraSource::ListenerId> frontListeners;
    std::vector<RgbImage> frames;
};

TEST_F(CameraSourceTest, TheSetImagesAreShownInTurnUntilTheLastListenerGoes) {
    // Two images of different sizes: red 4x3 and blue 2x2.
    platform::Settings::shared().replace(
        {{"device.camera.images", {image("red.png", 1, 0, 0), image("blue.png", 0, 0, 1, 2, 2)}}});
    EXPECT_TRUE(CameraSource::isAvailable());
    listen();
    // One second is enough for at least three frames, and the third matching the first shows the
    // images come round again in turn.
    platform::RunLoop::advance(1.0);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].width, 4);
    EXPECT_EQ(frames[0].height, 3);
    // Steps one RGB triple at a time, checking full red and no blue in each pixel.
    for (std::size_t i = 0; i < frames[0].pixels.size(); i += 3) {
        EXPECT_EQ(frames[0].pixels[i], 255);
        EXPECT_EQ(frames[0].pixels[i + 2], 0);
    }
    // A 2x2 blue image gives four triples of 0, 0, 255.
    EXPECT_EQ(frames[1], (RgbImage{2, 2, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}}));
    EXPECT_EQ(frames[2], frames[0]);

    // Removing the only listener stops the source, and two more seconds bring no new frames.
    CameraSource::shared().removeListener(listeners.back());
    listeners.pop_back();
    EXPECT_FALSE(CameraSource::shared().isRunning());
    const auto shown = frames.size();
    platform::RunLoop::advance(2.0);
    EXPECT_EQ(frames.size(), shown);
}

TEST_F(CameraSourceTest, WithoutImagesOrAVideoDeviceTheCameraIsUnavailable) {
    // Points the device setting at a path in the scratch folder that is never created, with no
    // images set.
    platform::Settings::shared().replace({{"device.camera.device", (folder.path() / "video9").string()}});
    EXPECT_FALSE(CameraSource::isAvailable());
    testkit::LogCapture log(0);
    // Listening on an unavailable camera gives no frames, only the log line.
    listen();
    platform::RunLoop::advance(2.0);
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(log.contains("camera: unavailable")) << "the user is told why there is no picture";
}

TEST_F(CameraSourceTest, NewImagesInTheSettingsReachARunningCamera) {
    platform::Settings::shared().replace({{"device.camera.images", {image("red.png", 1, 0, 0)}}});
    listen();
    // The first frame arrives during addListener, before any time passes.
    ASSERT_EQ(frames.size(), 1u);
    platform::Settings::shared().replace({{"device.camera.images", {image("green.png", 0, 1, 0, 1, 1)}}});
    // Advancing by zero runs the posted settings change, so the new image reaches the already
    // running source.
    platform::RunLoop::advance(0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], (RgbImage{1, 1, {0, 255, 0}}));
}

TEST_F(CameraSourceTest, TheFrontCameraHasSettingsOfItsOwnAndNoDefaultDevice) {
    platform::Settings::shared().replace({{"device.camera.images", {image("red.png", 1, 0, 0, 1, 1)}}});
    // Rear images alone do not make the front camera available: it has no default device and does
    // not fall back to the rear images.
    EXPECT_TRUE(CameraSource::isAvailable(CameraPosition::Rear));
    EXPECT_FALSE(CameraSource::isAvailable(CameraPosition::Front));

    platform::Settings::shared().replace({{"device.camera.images", {image("red.png", 1, 0, 0, 1, 1)}},
                                          {"device.camera.front.images", {image("blue.png", 0, 0, 1, 1, 1)}}});
    EXPECT_TRUE(CameraSource::isAvailable(CameraPosition::Front));
    std::vector<RgbImage> front;
    frontListeners.push_back(
        CameraSource::shared(CameraPosition::Front).addListener([&front](const RgbImage& frame) { front.push_back(frame); }));
    listen();
    // Each source delivers the image from its own key: blue to the front, red to the rear.
    platform::RunLoop::advance(0);
    ASSERT_EQ(front.size(), 1u);
    EXPECT_EQ(front[0], (RgbImage{1, 1, {0, 0, 255}}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (RgbImage{1, 1, {255, 0, 0}}));
}

}  // namespace

// Every kind of picture reads to the pixels the pixbuf reader gives: PNGs are read by a faster
// path of their own where the two agree.
TEST(ReadRgbImage, GivesThePixbufReadersPixelsForEveryKindOfPicture) {
    ScratchFolder folder;
    // A 41x29 gradient that runs from partly transparent to opaque, so the alpha kind has varying
    // transparency.
    const std::string colours = " -size 41x29 gradient:'rgba(255,0,0,0.3)'-'rgba(0,90,255,1)' ";
    // Each pair is a file name and the convert options and output prefix: plain, greyscale,
    // palette, alpha, 16-bit and gamma 1.0 PNGs, and a JPEG.
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"rgb.png", "-alpha off PNG24:"},           {"grey.png", "-alpha off -type Grayscale PNG:"},
        {"palette.png", "-alpha off PNG8:"},       {"alpha.png", "PNG32:"},
        {"deep.png", "-alpha off -depth 16 PNG48:"}, {"linear.png", "-alpha off -set gamma 1.0 PNG24:"},
        {"photo.jpg", "-alpha off JPG:"}};
    for (const auto& [name, options] : kinds) {
        SCOPED_TRACE(name);
        const auto file = folder.path() / name;
        // Needs convert on the PATH; the file name is quoted for the shell.
        ASSERT_EQ(std::system(("convert" + colours + options + "'" + file.string() + "'").c_str()), 0);
        // The pixbuf reader gives the reference pixels.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
        ASSERT_NE(pixbuf, nullptr);
        std::vector<std::uint8_t> expected;
        // Rows are walked by rowstride, since they may be padded, and only the first three
        // channels of each pixel are copied, dropping alpha when there are four, giving the packed
        // RGB layout RgbImage uses.
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
            const guchar* row = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf);
            for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) expected.insert(expected.end(), row + x * channels, row + x * channels + 3);
        }
        g_object_unref(pixbuf);

        // The result must match the reference in size and in every byte.
        const auto image = platform::device::readRgbImage(file);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, 41);
        EXPECT_EQ(image->height, 29);
        EXPECT_EQ(image->pixels, expected);
    }
}
