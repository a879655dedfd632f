#include "platform/device/CameraSource.h"

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "testkit/LogCapture.h"
#include "testkit/ScratchFolder.h"
#include "testkit/SolidPicture.h"

#include <gtest/gtest.h>

#include <vector>

using platform::device::CameraSource;
using platform::ui::RgbImage;

namespace {

class CameraSourceTest : public ::testing::Test {
protected:
    CameraSourceTest() { platform::RunLoop::useVirtualClock(true); }
    ~CameraSourceTest() override {
        for (const auto id : listeners) CameraSource::shared().removeListener(id);
        platform::Settings::shared().replace(nlohmann::json::object());
        platform::RunLoop::resetForTests();
    }

    // A PNG of one colour.
    std::string image(const std::string& name, double r, double g, double b, int width = 4, int height = 3) {
        const auto file = folder.path() / name;
        EXPECT_TRUE(testkit::writeSolidPicture(file, r, g, b, width, height));
        return file.string();
    }

    void listen() {
        listeners.push_back(CameraSource::shared().addListener([this](const RgbImage& frame) { frames.push_back(frame); }));
    }

    ScratchFolder folder;
    std::vector<CameraSource::ListenerId> listeners;
    std::vector<RgbImage> frames;
};

TEST_F(CameraSourceTest, TheSetImagesAreShownInTurnUntilTheLastListenerGoes) {
    platform::Settings::shared().replace(
        {{"device.camera.images", {image("red.png", 1, 0, 0), image("blue.png", 0, 0, 1, 2, 2)}}});
    EXPECT_TRUE(CameraSource::isAvailable());
    listen();
    platform::RunLoop::advance(1.0);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].width, 4);
    EXPECT_EQ(frames[0].height, 3);
    for (std::size_t i = 0; i < frames[0].pixels.size(); i += 3) {
        EXPECT_EQ(frames[0].pixels[i], 255);
        EXPECT_EQ(frames[0].pixels[i + 2], 0);
    }
    EXPECT_EQ(frames[1], (RgbImage{2, 2, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}}));
    EXPECT_EQ(frames[2], frames[0]);

    CameraSource::shared().removeListener(listeners.back());
    listeners.pop_back();
    EXPECT_FALSE(CameraSource::shared().isRunning());
    const auto shown = frames.size();
    platform::RunLoop::advance(2.0);
    EXPECT_EQ(frames.size(), shown);
}

TEST_F(CameraSourceTest, WithoutImagesOrAVideoDeviceTheCameraIsUnavailable) {
    platform::Settings::shared().replace({{"device.camera.device", (folder.path() / "video9").string()}});
    EXPECT_FALSE(CameraSource::isAvailable());
    testkit::LogCapture log(0);
    listen();
    platform::RunLoop::advance(2.0);
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(log.contains("camera: unavailable")) << "the user is told why there is no picture";
}

TEST_F(CameraSourceTest, NewImagesInTheSettingsReachARunningCamera) {
    platform::Settings::shared().replace({{"device.camera.images", {image("red.png", 1, 0, 0)}}});
    listen();
    ASSERT_EQ(frames.size(), 1u);
    platform::Settings::shared().replace({{"device.camera.images", {image("green.png", 0, 1, 0, 1, 1)}}});
    platform::RunLoop::advance(0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], (RgbImage{1, 1, {0, 255, 0}}));
}

}  // namespace
