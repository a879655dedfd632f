#include "core/localserver/MimeTypes.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace MimeTypes {
namespace {

const std::unordered_map<std::string, std::string>& typesByExtension() {
    static const std::unordered_map<std::string, std::string> types{
        {"html", "text/html"},          {"htm", "text/html"},
        {"js", "application/javascript"}, {"css", "text/css"},
        {"json", "application/json"},   {"xml", "application/xml"},
        {"txt", "text/plain"},          {"png", "image/png"},
        {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},           {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},        {"webp", "image/webp"},
        {"mp3", "audio/mpeg"},          {"m4a", "audio/mp4"},
        {"aac", "audio/aac"},           {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},           {"mp4", "video/mp4"},
        {"m4v", "video/x-m4v"},         {"webm", "video/webm"},
        {"woff", "font/woff"},          {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},            {"zip", "application/zip"},
        {"pdf", "application/pdf"},
    };
    return types;
}

}  // namespace

std::string forPath(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    std::string extension(path.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found = typesByExtension().find(extension);
    return found == typesByExtension().end() ? "application/octet-stream" : found->second;
}

}  // namespace MimeTypes
