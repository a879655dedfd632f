#pragma once

#include "platform/io/Http.h"
#include "platform/runtime/ByteBudget.h"

#include <cstdint>

namespace RemoteData {

inline constexpr std::int64_t kHeldAnswersLimitBytes = std::int64_t{256} << 20;

// The answers of remote-data calls, held in memory from their first byte until their script is
// handed to the page, bounded together: an answer that would take the total past the limit
// fails its call. Tests lower the limit.
platform::ByteBudget& heldAnswers();
using HeldAnswer = platform::ByteBudget::Share;

// Sends a page's request and gathers its answer within the bound, counted in `held` until that
// is released; past the bound the reply is a failure, logged, whose error says so.
platform::HttpResponse fetch(const platform::HttpRequest& request, HeldAnswer& held);

}  // namespace RemoteData
