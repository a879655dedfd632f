#pragma once

#include <string>
#include <string_view>

namespace MimeTypes {

// The Content-Type for a served file, chosen by its extension (without regard to case) from the
// system's list (/etc/mime.types) and the few types browsers need that it lacks;
// "application/octet-stream" for anything not known.
std::string forPath(std::string_view path);

}  // namespace MimeTypes
