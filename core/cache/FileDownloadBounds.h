#pragma once

#include "platform/io/Http.h"
#include "platform/runtime/ByteBudget.h"

#include <cstdint>

// The bounds of every download into a file (packages, media, ad packages): each is far above
// what any of them needs, so that only a peer that trickles or never stops sending is cut off;
// and all of them together, so that many at once cannot fill the disk.
namespace FileDownloadBounds {

inline constexpr std::int64_t kMaxBytes = std::int64_t{1} << 30;
inline constexpr double kTotalSeconds = 3600;
// What all downloads under way may have written at once.
inline constexpr std::int64_t kInFlightBytes = std::int64_t{2} << 30;
// What every download leaves free on its disk, so that saving the user's data still works.
inline constexpr std::int64_t kFreeReserveBytes = std::int64_t{512} << 20;

inline platform::HttpRequest applied(platform::HttpRequest request) {
    request.maxBodyBytes = kMaxBytes;
    request.totalLimitSeconds = kTotalSeconds;
    return request;
}

// The bytes all downloads under way have written; tests lower its limit.
platform::ByteBudget& inFlight();
// The free space downloads leave; tests raise it.
void setFreeReserve(std::int64_t bytes);

// Http::download with the bounds above applied: a download that would take the bytes in flight
// past their limit, or the disk's free space below the reserve, ends as a failure (logged) and
// leaves its target as it was. A retry is a download of its own and counts again.
platform::HttpResponse download(const platform::HttpRequest& request, const platform::Http::DownloadTarget& target);

}  // namespace FileDownloadBounds
