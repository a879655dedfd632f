#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The small text rules that protocol words, file extensions, keywords and settings follow,
// written once. Case rules touch the ASCII letters only, whatever the process locale: the words
// they compare are ASCII, and the bytes of UTF-8 text around them pass through untouched.
namespace platform {

std::string lowerCase(std::string_view text);
std::string upperCase(std::string_view text);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
// Where needle first occurs in text, or npos; an empty needle is found at 0.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle);

// Without the ASCII white space (space, tab, CR, LF, vertical tab, form feed) at either end.
std::string_view trimmed(std::string_view text);

}  // namespace platform
