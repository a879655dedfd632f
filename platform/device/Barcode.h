#pragma once

#include "platform/ui/RgbImage.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::device {

struct BarcodeSymbol {
    std::string type;  // the decoder's name of the symbology, e.g. "QR-Code" or "EAN-13"
    std::string data;
};

// Finds codes in camera frames. Interleaved 2 of 5 is off: it reads too many false codes in
// ordinary pictures. One decoder per reader screen; not shared between threads.
class Barcode {
public:
    Barcode();
    ~Barcode();
    Barcode(const Barcode&) = delete;
    Barcode& operator=(const Barcode&) = delete;

    // The first code in the frame; nothing when there is none.
    std::optional<BarcodeSymbol> decode(const ui::RgbImage& frame);

private:
    struct Scanner;
    std::unique_ptr<Scanner> scanner_;
};

}  // namespace platform::device
