/*
 * Keeps the answers of page fetches within one byte budget shared across the process. fetch
 * streams a reply and counts each chunk against the caller's share. Once a chunk would pass the
 * limit, fetch drops the gathered body, gives the share back and reports the failure as the
 * response's error.
 */
#include "core/bridge/RemoteDataHeld.h"

#include "platform/io/Url.h"
#include "platform/runtime/Log.h"

#include <string>
#include <utility>

namespace RemoteData {

platform::ByteBudget& heldAnswers() {
    // A function-local static, so the budget is built on first use and shared by every fetch.
    static platform::ByteBudget budget(kHeldAnswersLimitBytes);
    return budget;
}

platform::HttpResponse fetch(const platform::HttpRequest& request, HeldAnswer& held) {
    std::string body;
    bool overBound = false;
    platform::Http::StreamHandler handler;
    handler.onData = [&](std::string_view chunk) {
        // A chunk that grow refuses is not appended, and the handler answers false.
        overBound = !held.grow(static_cast<std::int64_t>(chunk.size()));
        if (!overBound) body.append(chunk);
        return !overBound;
    };
    platform::HttpResponse response = platform::Http::stream(request, handler);
    if (overBound) {
        body.clear();
        // Releasing the share means a refused answer holds none of the budget afterwards.
        held.release();
        response.error = "the answers held at once would pass " + std::to_string(heldAnswers().limit()) + " bytes";
        platform::logError("remote data: %s not kept: %s", platform::loggableAddress(request.url).c_str(),
                           response.error.c_str());
    }
    // Only an error-free reply receives the gathered body.
    if (response.error.empty()) response.body = std::move(body);
    return response;
}

}  // namespace RemoteData
