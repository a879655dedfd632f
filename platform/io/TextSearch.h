#pragma once

#include <string_view>

namespace platform {

// Whether the text holds the part, letters compared without regard to case or diacritics
// ("Zoë" holds "zoe"). Both are UTF-8; invalid UTF-8 holds nothing. An empty part is in every
// valid text.
bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view part);

}  // namespace platform
