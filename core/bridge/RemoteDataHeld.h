#pragma once

#include "platform/io/Http.h"

#include <cstdint>

namespace RemoteData {

// The answers of remote-data calls, held in memory from their first byte until their script is
// handed to the page, are bounded together, so that many large answers at once cannot fill the
// memory: an answer that would take the total past the limit fails its call. Thread-safe.
class HeldAnswer {
public:
    static constexpr std::int64_t kDefaultLimitBytes = std::int64_t{256} << 20;
    // The bound for all answers together; tests lower it.
    static void setLimit(std::int64_t bytes);
    static std::int64_t limit();
    // What all answers hold now, and the most they held since resetPeak (tests).
    static std::int64_t heldBytes();
    static std::int64_t peakBytes();
    static void resetPeak();

    HeldAnswer() = default;
    ~HeldAnswer();
    HeldAnswer(HeldAnswer&& other) noexcept;
    HeldAnswer& operator=(HeldAnswer&& other) noexcept;
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;

    // Counts `bytes` more for this answer; false, counting nothing, when that would pass the limit.
    bool grow(std::int64_t bytes);
    // Gives back what this answer holds.
    void release();

private:
    std::int64_t bytes_ = 0;
};

// Sends a page's request and gathers its answer within the bound, counted in `held` until that
// is released; past the bound the reply is a failure, logged, whose error says so.
platform::HttpResponse fetch(const platform::HttpRequest& request, HeldAnswer& held);

}  // namespace RemoteData
