#pragma once

#include "platform/script/ScriptText.h"

#include <string>
#include <string_view>

// Text from addresses is percent-escaped UTF-8 that nobody checked. These turn it into valid
// UTF-8 whatever it holds: bytes that do not form UTF-8 become U+FFFD, never a failure.

using platform::replaceInvalidUtf8;

// Decodes every %XX escape once and reads the result as UTF-8.
std::string percentDecodeUtf8(std::string_view text);
