/*
 * Turns each RGB camera frame into 8-bit grey and hands it to a zbar image scanner, then returns
 * the symbology name and bytes of the first symbol found. The scanner is created once with
 * Interleaved 2 of 5 disabled and is reused for every frame.
 */
#include "platform/device/Barcode.h"

#include <zbar.h>

#include <cstdint>
#include <vector>

namespace platform::device {

// zbar.h puts its C interface into this namespace when compiled as C++.
using namespace zbar;
namespace {

// Luma with the usual weights, in fixed point.
std::vector<std::uint8_t> greyPixels(const ui::RgbImage& frame) {
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(frame.width) * frame.height);
    const std::uint8_t* rgb = frame.pixels.data();
    for (auto& out : grey) {
        // The weights add up to 256, so the shift divides by 256 and white stays white: (256 *
        // 255) >> 8 = 255. The loop reads three bytes per pixel, and decode checks that they are
        // there before it calls this.
        out = static_cast<std::uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) >> 8);
        rgb += 3;
    }
    return grey;
}

struct ImageDeleter {
    void operator()(zbar_image_t* image) const { zbar_image_destroy(image); }
};

}  // namespace

struct Barcode::Scanner {
    // Created by the member initializer and destroyed by the destructor, so the handle lives
    // exactly as long as its Barcode.
    zbar_image_scanner_t* handle = zbar_image_scanner_create();
    ~Scanner() { zbar_image_scanner_destroy(handle); }
};

Barcode::Barcode() : scanner_(std::make_unique<Scanner>()) {
    zbar_image_scanner_set_config(scanner_->handle, ZBAR_I25, ZBAR_CFG_ENABLE, 0);
}

Barcode::~Barcode() = default;

std::optional<BarcodeSymbol> Barcode::decode(const ui::RgbImage& frame) {
    const auto pixelCount = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    // Without the size check greyPixels would read past the pixels. For example, a 2x2 frame needs
    // 12 bytes.
    if (frame.empty() || frame.pixels.size() < 3 * pixelCount) return std::nullopt;
    auto grey = greyPixels(frame);
    std::unique_ptr<zbar_image_t, ImageDeleter> image(zbar_image_create());
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height));
    // zbar gets the grey buffer with no cleanup handler, so grey must outlive image. Because image
    // is declared later, it is destroyed first.
    zbar_image_set_data(image.get(), grey.data(), grey.size(), nullptr);
    // Zero means no symbol was found and a negative result is an error. Both give nothing.
    if (zbar_scan_image(scanner_->handle, image.get()) <= 0) return std::nullopt;
    const zbar_symbol_t* symbol = zbar_image_first_symbol(image.get());
    if (!symbol) return std::nullopt;
    // The explicit length keeps data that contains NUL bytes whole.
    return BarcodeSymbol{zbar_get_symbol_name(zbar_symbol_get_type(symbol)),
                         std::string(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol))};
}

}  // namespace platform::device
