/*
 * Percent-decodes address text, then turns bytes that are not UTF-8 into U+FFFD.
 */
#include "core/bridge/PercentText.h"

#include "platform/io/Files.h"

#include <cstddef>

std::string percentDecodeUtf8(std::string_view text) {
    return replaceInvalidUtf8(platform::Files::percentDecode(text));
}
