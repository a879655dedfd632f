#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace testkit {

// Writes a PNG of `data` drawn as the zint symbology (e.g. "QRCODE", "EANX", "C25INTER"); false
// when zint fails. The data goes through a file, so any byte reaches the code unchanged.
inline bool writeBarcodePicture(const std::filesystem::path& png, std::string_view symbology, std::string_view data,
                                int scale = 4) {
    const auto input = std::filesystem::path(png).replace_extension(".txt");
    std::ofstream(input, std::ios::binary) << data;
    const std::string command = "zint --barcode=" + std::string(symbology) + " --scale=" + std::to_string(scale) +
                                " --input='" + input.string() + "' --output='" + png.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(png);
}

}  // namespace testkit
