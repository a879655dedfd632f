#pragma once

#include <cstdint>
#include <string_view>

// How texts from pages and configuration files read as flags and numbers. Every reader of a
// flag or a number given as text goes through these, so the rule is written once.

// True when the text, after leading blanks and zeros, begins with Y, y, T, t or a digit 1-9.
bool flagFromText(std::string_view text);

// The whole number at the start of the text (after leading blanks, with an optional sign);
// 0 when the text does not begin with a number. Values beyond 32 bits are clamped.
std::int32_t intFromText(std::string_view text);

// The decimal number at the start of the text (after leading blanks, with an optional sign,
// fraction and exponent), whatever the process locale; 0 when the text does not begin with
// one. Values beyond the range of double are clamped to it.
double numberFromText(std::string_view text);
