#include "core/bridge/RemoteDataHeld.h"

#include "platform/io/Url.h"
#include "platform/runtime/Log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

namespace RemoteData {
namespace {

struct HeldTotal {
    std::mutex mutex;
    std::int64_t limit = HeldAnswer::kDefaultLimitBytes;
    std::int64_t held = 0;
    std::int64_t peak = 0;
};

HeldTotal& heldTotal() {
    static HeldTotal total;
    return total;
}

}  // namespace

void HeldAnswer::setLimit(std::int64_t bytes) {
    auto& total = heldTotal();
    std::lock_guard lock(total.mutex);
    total.limit = bytes;
}

std::int64_t HeldAnswer::limit() {
    auto& total = heldTotal();
    std::lock_guard lock(total.mutex);
    return total.limit;
}

std::int64_t HeldAnswer::heldBytes() {
    auto& total = heldTotal();
    std::lock_guard lock(total.mutex);
    return total.held;
}

std::int64_t HeldAnswer::peakBytes() {
    auto& total = heldTotal();
    std::lock_guard lock(total.mutex);
    return total.peak;
}

void HeldAnswer::resetPeak() {
    auto& total = heldTotal();
    std::lock_guard lock(total.mutex);
    total.peak = total.held;
}

HeldAnswer::~HeldAnswer() { release(); }

HeldAnswer::HeldAnswer(HeldAnswer&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}

HeldAnswer& HeldAnswer::operator=(HeldAnswer&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool HeldAnswer::grow(std::int64_t bytes) {
    auto& total = heldTotal();
    std::lock_guard lock(total.mutex);
    if (total.held + bytes > total.limit) return false;
    total.held += bytes;
    total.peak = std::max(total.peak, total.held);
    bytes_ += bytes;
    return true;
}

void HeldAnswer::release() {
    if (bytes_ == 0) return;
    auto& total = heldTotal();
    std::lock_guard lock(total.mutex);
    total.held -= bytes_;
    bytes_ = 0;
}

platform::HttpResponse fetch(const platform::HttpRequest& request, HeldAnswer& held) {
    std::string body;
    bool overBound = false;
    platform::Http::StreamHandler handler;
    handler.onData = [&](std::string_view chunk) {
        overBound = !held.grow(static_cast<std::int64_t>(chunk.size()));
        if (!overBound) body.append(chunk);
        return !overBound;
    };
    platform::HttpResponse response = platform::Http::stream(request, handler);
    if (overBound) {
        body.clear();
        held.release();
        response.error = "the answers held at once would pass " + std::to_string(HeldAnswer::limit()) + " bytes";
        platform::logError("remote data: %s not kept: %s", platform::loggableAddress(request.url).c_str(),
                           response.error.c_str());
    }
    if (response.error.empty()) response.body = std::move(body);
    return response;
}

}  // namespace RemoteData
