// Frames per second of the barcode reader's decode path (a 640 x 480 PNG read, turned grey and
// searched by zbar) against `zbarimg` reading the same files in one call, in the same run.
// Figures only.
//
//   build/bench/bench_barcode_decode [frames]

#include "platform/device/Barcode.h"
#include "platform/device/CameraSource.h"
#include "testkit/BarcodePicture.h"
#include "testkit/ScratchFolder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A 640 x 480 picture with one QR code in it, as a camera would see it.
bool writeFrame(const std::filesystem::path& png, int index) {
    const auto code = std::filesystem::path(png).replace_extension(".code.png");
    if (!testkit::writeBarcodePicture(code, "QRCODE", "frame " + std::to_string(index))) return false;
    const std::string command = "convert -size 640x480 xc:white '" + code.string() +
                                "' -gravity center -composite -colorspace sRGB -type TrueColor 'PNG24:" +
                                png.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 50;
    ScratchFolder folder;
    std::vector<std::string> files;
    for (int index = 0; index < frames; ++index) {
        const auto png = folder.path() / ("frame" + std::to_string(index) + ".png");
        if (!writeFrame(png, index)) {
            std::fprintf(stderr, "cannot draw the frames (zint and ImageMagick are needed)\n");
            return 1;
        }
        files.push_back(png.string());
    }

    platform::device::Barcode barcode;
    int found = 0;
    auto start = Clock::now();
    for (const auto& file : files) {
        const auto frame = platform::device::readRgbImage(file);
        if (frame && barcode.decode(*frame)) ++found;
    }
    const double ours = frames / secondsSince(start);

    std::string command = "zbarimg -q";
    for (const auto& file : files) command += " '" + file + "'";
    command += " >/dev/null 2>&1";
    start = Clock::now();
    const int status = std::system(command.c_str());
    const double theirs = frames / secondsSince(start);

    std::printf("reader decode path: %.1f frames/s (%d of %d codes found)\n", ours, found, frames);
    std::printf("zbarimg:            %.1f frames/s%s\n", theirs, status == 0 ? "" : " (it reported a failure)");
    std::printf("ratio:              %.2f\n", ours / theirs);
    return 0;
}
