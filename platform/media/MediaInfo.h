#pragma once

#include <filesystem>
#include <optional>

namespace platform::media {

// What a media file's headers and streams tell, read by GStreamer's discoverer.
struct MediaInfo {
    double duration = 0;  // seconds
    // The first video stream's natural size; 0 without one.
    int width = 0;
    int height = 0;
    // The first audio stream's bit rate, only where the stream declares one.
    std::optional<unsigned> bitrate;
};

// Nothing when the file cannot be read as media. Blocks until the file is read (at most a few
// seconds); any thread.
std::optional<MediaInfo> discoverMedia(const std::filesystem::path& file);

}  // namespace platform::media
