#pragma once

#include <ctime>
#include <optional>
#include <string_view>

// A date written "MMM dd, yyyy" with an English month name ("Jan 05, 2012"), whatever the
// locale, as local midnight of that day; nothing for any other form or a day the month lacks.
std::optional<std::time_t> parseCalendarDate(std::string_view text);
