#pragma once

#include "platform/io/Http.h"

#include <cstdint>

// The bounds of every download into a file (packages, media, ad packages): far above what any
// of them needs, so that only a peer that trickles or never stops sending is cut off.
namespace FileDownloadBounds {

inline constexpr std::int64_t kMaxBytes = std::int64_t{1} << 30;
inline constexpr double kTotalSeconds = 3600;

inline platform::HttpRequest applied(platform::HttpRequest request) {
    request.maxBodyBytes = kMaxBytes;
    request.totalLimitSeconds = kTotalSeconds;
    return request;
}

}  // namespace FileDownloadBounds
