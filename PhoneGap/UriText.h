#pragma once

#include <string>
#include <string_view>

namespace UriText {

// Bytes as text a page decodes with decodeURIComponent: every byte that is not an RFC 3986
// unreserved or reserved character ("%" and the blank among them) becomes %XX.
std::string escape(std::string_view bytes);

}  // namespace UriText
