/*
 * ASCII-only case mapping, case-blind comparison and search, and trimming of white space over
 * string views. The private letter helpers change only A-Z and a-z, so bytes of 0x80 and up, and
 * with them UTF-8 sequences, pass through or compare as they are.
 */
#include "platform/script/AsciiText.h"

#include <algorithm>

namespace platform {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameLetter(char x, char y) {
    return asciiLower(x) == asciiLower(y);
}

}  // namespace

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), asciiLower);
    return lower;
}

std::string upperCase(std::string_view text) {
    std::string upper(text);
    std::ranges::transform(upper, upper.begin(), asciiUpper);
    return upper;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The four-iterator std::equal also compares lengths, so texts of different length are never
    // equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameLetter);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::size_t findIgnoringCase(std::string_view text, std::string_view needle) {
    // Not std::ranges::search: clang 14 cannot compile it against GCC 12's library.
    const auto found = std::search(text.begin(), text.end(), needle.begin(), needle.end(), sameLetter);
    // For an empty needle std::search returns the start, giving 0; the end for a non-empty needle
    // means no match.
    return found == text.end() && !needle.empty() ? std::string_view::npos
                                                  : static_cast<std::size_t>(found - text.begin());
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    // Example: "  ab " gives first 2 and last 3, so a view of length 2.
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

}  // namespace platform
