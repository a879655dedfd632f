#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace MimeTypes {

// The Content-Type for a served file, chosen by its extension (without regard to case) from the
// system's list (/etc/mime.types) and the few types browsers need that it lacks;
// "application/octet-stream" for anything not known.
std::string forPath(std::string_view path);

// The type of a file by its extension, as for forPath but nothing when the extension is not
// known; WAVE sound is "audio/wav" here, as the pages' file interface names it.
std::optional<std::string> knownForPath(std::string_view path);

}  // namespace MimeTypes
