#pragma once

#include "platform/io/Http.h"

#include <string>
#include <vector>

struct curl_slist;

// What the one-shot requests and the streams share in driving curl; for platform/io's .cpp files.
namespace platform::httpcurl {

// Only web addresses, also after a redirect, and a bound on the redirects followed.
inline constexpr const char* kAllowedProtocols = "http,https";
inline constexpr long kMaxRedirects = 10;
// How often a transfer driven by a worker looks whether it was cancelled.
inline constexpr int kPollMs = 200;

// curl_global_init is not thread-safe itself; this runs it exactly once.
void initCurlOnce();
// Why a request must not be sent (a bad method, a header that would smuggle in others); empty
// when it may.
std::string invalidRequestReason(const HttpRequest& request);
// The headers as curl takes them, freed with curl_slist_free_all; null when there are none and
// when memory ran out.
curl_slist* headerList(const std::vector<HttpHeader>& headers);
// The limits curl watches by itself on an easy handle: connecting, within the idle limit where
// there is one, and the whole transfer (none when totalSeconds is 0 or less).
void setTimeLimits(void* easy, double idleSeconds, double totalSeconds);
// Why a transfer ended when nothing moved for the idle limit.
std::string idleError(double idleSeconds);

}  // namespace platform::httpcurl
