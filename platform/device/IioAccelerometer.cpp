/*
 * Reads an accelerometer through the Linux IIO sysfs files. find takes the first entry, in
 * directory order, that has an in_accel_x_raw file. read then converts each axis from raw value
 * and scale into multiples of standard gravity. It fails as a whole when any one axis cannot be
 * read.
 */
#include "platform/device/Accelerometer.h"

#include "platform/io/Files.h"

#include <charconv>
#include <string>
#include <system_error>

namespace platform::device {
namespace {

constexpr double kStandardGravity = 9.80665;

std::optional<double> numberIn(const std::filesystem::path& file) {
    const auto text = Files::readFile(file);
    if (!text) return std::nullopt;
    const auto begin = text->data();
    double value = 0;
    // from_chars stops at the first character that is not part of the number, so a trailing
    // newline is ignored. Empty or non-numeric text gives an error.
    const auto [end, error] = std::from_chars(begin, begin + text->size(), value);
    if (error != std::errc() || end == begin) return std::nullopt;
    return value;
}

}  // namespace

std::optional<IioAccelerometer> IioAccelerometer::find(const std::filesystem::path& devices) {
    std::error_code error;
    // With the error_code overload, a missing folder ends the loop at once instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(devices, error)) {
        if (std::filesystem::exists(entry.path() / "in_accel_x_raw", error)) return IioAccelerometer(entry.path());
    }
    return std::nullopt;
}

std::optional<Acceleration> IioAccelerometer::read() const {
    const auto x = axis('x');
    const auto y = axis('y');
    const auto z = axis('z');
    if (!x || !y || !z) return std::nullopt;
    return Acceleration{*x, *y, *z};
}

// A device gives one scale for all axes or one per axis; without either the raw value is m/s^2.
std::optional<double> IioAccelerometer::axis(char name) const {
    const std::string stem = std::string("in_accel_") + name;
    const auto raw = numberIn(device_ / (stem + "_raw"));
    if (!raw) return std::nullopt;
    auto scale = numberIn(device_ / (stem + "_scale"));
    if (!scale) scale = numberIn(device_ / "in_accel_scale");
    // For example, raw 1000 with scale 0.00980665 gives 9.80665 m/s², which is 1.0 here.
    return *raw * scale.value_or(1.0) / kStandardGravity;
}

}  // namespace platform::device
