/*
 * Tests for ImagePicker: showing and closing the library with a delegate that records what
 * happens, turning the library source off through a setting, and saving into a photo album folder
 * taken from settings without overwriting. Outcome counts picks and cancels, and the fixture
 * clears the settings when it is destroyed.
 */
#include "platform/device/ImagePicker.h"

#include "platform/io/Files.h"
#include "platform/runtime/Settings.h"
#include "testkit/ScratchFolder.h"
#include "testkit/SolidPicture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using platform::device::ImagePicker;
using platform::device::ImagePickerDelegate;
using platform::ui::RgbImage;

namespace {

// Keeps each picked image and counts cancels, so the tests can check the delegate heard exactly
// once per event.
struct Outcome : ImagePickerDelegate {
    std::vector<RgbImage> picked;
    int cancels = 0;
    void imagePickerDidFinishPickingImage(ImagePicker&, const RgbImage& image) override { picked.push_back(image); }
    void imagePickerDidCancel(ImagePicker&) override { ++cancels; }
};

class ImagePickerTest : public ::testing::Test {
protected:
    ~ImagePickerTest() override { platform::Settings::shared().replace(nlohmann::json::object()); }

    ScratchFolder folder;
    Outcome outcome;
};

TEST_F(ImagePickerTest, TheLibraryInAPopoverPicksAFileOrCancelsWhenClosed) {
    const auto file = folder.path() / "red.png";
    ASSERT_TRUE(testkit::writeSolidPicture(file, 1, 0, 0, 2, 1));
    ImagePicker picker({0, 0, 320, 480});
    picker.setDelegate(&outcome);

    // Showing the library with an anchor rectangle puts it in a popover; without one it is not.
    picker.showLibrary(platform::ui::Rect{0, 0, 320, 480});
    EXPECT_TRUE(picker.isLibraryShown());
    EXPECT_TRUE(picker.isLibraryInPopover());
    // Cancelling closes the library and calls the delegate once.
    picker.cancel();
    EXPECT_FALSE(picker.isLibraryShown());
    EXPECT_EQ(outcome.cancels, 1);

    picker.showLibrary();
    EXPECT_FALSE(picker.isLibraryInPopover());
    // A missing file is refused and the library stays open, so the next choice still counts.
    EXPECT_FALSE(picker.chooseFile(folder.path() / "missing.png"));
    // A good file closes the library and hands the delegate its pixels: two red pixels of a 2x1
    // image.
    EXPECT_TRUE(picker.chooseFile(file));
    EXPECT_FALSE(picker.isLibraryShown());
    ASSERT_EQ(outcome.picked.size(), 1u);
    EXPECT_EQ(outcome.picked[0], (RgbImage{2, 1, {255, 0, 0, 255, 0, 0}}));
    EXPECT_FALSE(picker.chooseFile(file)) << "nothing is chosen once the library is closed";
}

TEST_F(ImagePickerTest, TheLibraryCanBeMissing) {
    EXPECT_TRUE(ImagePicker::isSourceTypeAvailable(platform::device::ImagePickerSourceType::PhotoLibrary));
    // Turning the library setting off hides the PhotoLibrary source.
    platform::Settings::shared().replace({{ImagePicker::kLibrarySetting, false}});
    EXPECT_FALSE(ImagePicker::isSourceTypeAvailable(platform::device::ImagePickerSourceType::PhotoLibrary));
}

TEST_F(ImagePickerTest, TheAlbumNeverReplacesAFile) {
    // The album folder is two levels deep and not created beforehand; the saves succeeding shows
    // it gets made.
    const auto album = folder.path() / "album" / "new";
    platform::Settings::shared().replace({{ImagePicker::kAlbumSetting, album.string()}});
    EXPECT_EQ(platform::device::photoAlbumFolder(), album);
    // Saving three times under one name is expected to add -2 and -3 before the extension.
    const struct {
        const char* bytes;
        const char* expected;
    } saves[] = {{"one", "shot.jpg"}, {"two", "shot-2.jpg"}, {"three", "shot-3.jpg"}};
    for (const auto& save : saves) {
        const auto saved = platform::device::saveToPhotoAlbum(save.bytes, "shot.jpg");
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->filename(), save.expected);
    }
    // Each file still holds its own bytes, so no save replaced an earlier one.
    for (const auto& save : saves) EXPECT_EQ(platform::Files::readFile(album / save.expected), save.bytes);
}

}  // namespace
