/*
 * Parses dates written "MMM dd, yyyy" into the time_t of local midnight on that day. The text is
 * split at the first ", ", and the English month name, the one- or two-digit day and the
 * four-digit year are checked against each other before mktime builds the time.
 */
#include "services/device/CalendarDate.h"

#include <array>
#include <cctype>
#include <charconv>

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int month, int year) {
    constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February has 29 days in a leap year, so "Feb 29, 2012" parses and "Feb 29, 2013" does not.
    return month == 1 && isLeapYear(year) ? 29 : days[month];
}

// Digits only, between `least` and `most` of them.
std::optional<int> digits(std::string_view text, std::size_t least, std::size_t most) {
    if (text.size() < least || text.size() > most) return std::nullopt;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    int value = 0;
    // Only digits reach this point and there are at most four of them, so the value always fits an
    // int.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

std::optional<std::time_t> parseCalendarDate(std::string_view text) {
    // "MMM dd, yyyy": the month, a space, the day, a comma and a space, the year.
    const auto comma = text.find(", ");
    if (text.size() < 4 || text[3] != ' ' || comma == std::string_view::npos) return std::nullopt;
    int month = -1;
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        // month stays -1 when no name matches, which the check below rejects.
        if (text.substr(0, 3) == kMonths[i]) month = static_cast<int>(i);
    }
    const auto day = digits(text.substr(4, comma - 4), 1, 2);
    const auto year = digits(text.substr(comma + 2), 4, 4);
    if (month < 0 || !day || !year || *day < 1 || *day > daysInMonth(month, *year)) return std::nullopt;

    std::tm local{};
    local.tm_year = *year - 1900;
    local.tm_mon = month;
    local.tm_mday = *day;
    // -1 lets mktime work out whether daylight saving applies on that date.
    local.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&local);
    // mktime returns -1 when it cannot represent the time, which is treated as a failure.
    if (midnight == static_cast<std::time_t>(-1)) return std::nullopt;
    return midnight;
}
