#include "platform/script/ScriptValues.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace {

constexpr std::string_view kBlanks = " \t";

}  // namespace

bool flagFromText(std::string_view text) {
    const auto start = text.find_first_not_of(" \t0");  // blanks and zeros, in any mix
    if (start == std::string_view::npos) return false;
    const char first = text[start];
    return first == 'Y' || first == 'y' || first == 'T' || first == 't' || (first >= '1' && first <= '9');
}

std::int32_t intFromText(std::string_view text) {
    const auto start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return 0;
    text.remove_prefix(start);
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') text.remove_prefix(1);

    // Parse the magnitude in 64 bits so that the 32-bit limits, both signs, clamp cleanly.
    std::int64_t magnitude = 0;
    const auto error = std::from_chars(text.data(), text.data() + text.size(), magnitude).ec;
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    if (error == std::errc::result_out_of_range) return negative ? lowest : highest;
    if (error != std::errc() || magnitude < 0) return 0;  // no digits, or a second sign
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > highest) return highest;
    if (value < lowest) return lowest;
    return static_cast<std::int32_t>(value);
}

double numberFromText(std::string_view text) {
    const auto start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return 0;
    text.remove_prefix(start);
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') text.remove_prefix(1);
    // Only decimal digits and a point may start the number: from_chars would also take "inf"
    // and "nan", which no page means as a number.
    if (text.empty() || !(text.front() == '.' || (text.front() >= '0' && text.front() <= '9'))) return 0;

    double magnitude = 0;
    const auto error = std::from_chars(text.data(), text.data() + text.size(), magnitude).ec;
    if (error == std::errc::result_out_of_range) {
        // Too large or too small: "1e999" is the largest number, "1e-999" is 0.
        const auto exponent = text.find_first_of("eE");
        const bool tiny = exponent != std::string_view::npos && text.substr(exponent + 1).starts_with('-');
        magnitude = tiny ? 0 : std::numeric_limits<double>::max();
    } else if (error != std::errc()) {
        return 0;
    }
    return negative ? -magnitude : magnitude;
}
