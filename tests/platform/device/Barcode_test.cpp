/*
 * Checks Barcode::decode on RgbImage frames read from PNGs that testkit draws for a named
 * symbology. decode gives the symbol's type name and its data, or nothing when no code is read.
 */
#include "platform/device/Barcode.h"

#include "platform/device/CameraSource.h"
#include "testkit/BarcodePicture.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using platform::device::Barcode;
using platform::device::BarcodeSymbol;
using platform::ui::RgbImage;

namespace {

class BarcodeTest : public ::testing::Test {
protected:
    // On failure it returns an empty image, so decode then sees no pixels.
    RgbImage picture(const std::string& symbology, const std::string& data) {
        const auto png = folder.path() / (symbology + ".png");
        EXPECT_TRUE(testkit::writeBarcodePicture(png, symbology, data));
        auto image = platform::device::readRgbImage(png);
        EXPECT_TRUE(image);
        return image.value_or(RgbImage{});
    }

    ScratchFolder folder;
    Barcode barcode;
};

TEST_F(BarcodeTest, AQrCodeComesBackWithItsTypeNameAndEveryByteOfItsText) {
    // Quotes, a backslash, a newline and U+2028 must all come back byte for byte.
    const std::string text = "it's \\ \"odd\"\nline \u2028 end";
    const auto symbol = barcode.decode(picture("QRCODE", text));
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->type, "QR-Code");
    EXPECT_EQ(symbol->data, text);
}

TEST_F(BarcodeTest, AnEan13IsNamedSo) {
    // Twelve digits go in, and the decoded data has thirteen, the last being the check digit.
    const auto symbol = barcode.decode(picture("EANX", "590123412345"));
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->type, "EAN-13");
    EXPECT_EQ(symbol->data, "5901234123457");
}

TEST_F(BarcodeTest, InterleavedTwoOfFiveIsNotRead) {
    const auto frame = picture("C25INTER", "12345678");
    // zbar with its defaults reads the same picture: only the switched-off symbology keeps it out.
    const auto png = (folder.path() / "C25INTER.png").string();
    // Single quotes keep the path one shell argument, and an exit status of 0 means zbarimg read a
    // code from this picture.
    ASSERT_EQ(std::system(("zbarimg -q '" + png + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_FALSE(barcode.decode(frame));
}

TEST_F(BarcodeTest, FramesWithoutACodeOrWithoutPixelsGiveNothing) {
    // A white frame holds no code, and the empty image has no pixels. The 8 by 8 frame would need
    // 192 bytes but has only 10.
    const RgbImage blank{64, 48, std::vector<std::uint8_t>(64 * 48 * 3, 255)};
    EXPECT_FALSE(barcode.decode(blank));
    EXPECT_FALSE(barcode.decode(RgbImage{}));
    EXPECT_FALSE(barcode.decode(RgbImage{8, 8, std::vector<std::uint8_t>(10, 0)}));
}

// The same Barcode object reads a second frame and returns that frame's own data.
TEST_F(BarcodeTest, OneDecoderReadsFrameAfterFrame) {
    EXPECT_TRUE(barcode.decode(picture("QRCODE", "first")));
    const auto second = barcode.decode(picture("QRCODE", "second"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->data, "second");
}

}  // namespace
