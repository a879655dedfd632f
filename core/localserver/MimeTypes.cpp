#include "core/localserver/MimeTypes.h"

#include "platform/script/AsciiText.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace MimeTypes {
namespace {

using TypesByExtension = std::unordered_map<std::string, std::string>;

constexpr const char* kSystemList = "/etc/mime.types";
constexpr const char* kUnknownType = "application/octet-stream";

// Ours win over the system's list: scripts must carry a script type or WebKit refuses them as
// modules (older lists have no .mjs, some still say application/x-javascript), WebAssembly needs
// its own type to be compiled while streaming, and source maps are missing from the list.
const TypesByExtension& ownTypes() {
    static const TypesByExtension types{
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"wasm", "application/wasm"},
        {"map", "application/json"},
    };
    return types;
}

// "type ext ext ..." lines; "#" starts a comment. The first type given for an extension counts.
TypesByExtension readSystemList() {
    TypesByExtension types;
    std::ifstream file(kSystemList);
    std::string line;
    while (std::getline(file, line)) {
        line.erase(std::min(line.find('#'), line.size()));
        std::istringstream fields(line);
        std::string type;
        std::string extension;
        fields >> type;
        while (fields >> extension) types.emplace(extension, type);
    }
    return types;
}

const TypesByExtension& allTypes() {
    static const TypesByExtension types = [] {
        TypesByExtension merged = ownTypes();
        merged.merge(readSystemList());  // keeps ours where both name an extension
        return merged;
    }();
    return types;
}

// The extension in lower case, without its dot; empty when the last segment has none.
std::string extensionOf(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return platform::lowerCase(path.substr(dot + 1));
}

std::optional<std::string> typeOfExtension(const std::string& extension) {
    const auto found = allTypes().find(extension);
    if (found == allTypes().end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::string forPath(std::string_view path) {
    return typeOfExtension(extensionOf(path)).value_or(kUnknownType);
}

std::optional<std::string> knownForPath(std::string_view path) {
    const std::string extension = extensionOf(path);
    // The system list says "audio/x-wav", which the server keeps sending.
    if (extension == "wav") return "audio/wav";
    return typeOfExtension(extension);
}

}  // namespace MimeTypes
