#pragma once

#include <string>
#include <string_view>

// Text from addresses is percent-escaped UTF-8 that nobody checked. These turn it into valid
// UTF-8 whatever it holds: bytes that do not form UTF-8 become U+FFFD, never a failure.

// Replaces each ill-formed part of the text (the longest prefix of a sequence that could
// still have been valid, or a single byte) by U+FFFD.
std::string replaceInvalidUtf8(std::string_view bytes);

// Decodes every %XX escape once and reads the result as UTF-8.
std::string percentDecodeUtf8(std::string_view text);
