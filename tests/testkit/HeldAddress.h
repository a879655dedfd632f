#pragma once

#include "testkit/LoopbackServer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace testkit {

// An address whose answer waits until `meanwhile` has run on the main thread: the server's
// thread posts it there, where a call waiting on the answer turns the loop, and replies only once
// it has run. It stands for a slow server while the page (or a quit) takes something away.
class HeldAddress {
public:
    explicit HeldAddress(std::function<void()> meanwhile, CannedReply answer = CannedReply(404, "gone"));

    std::string url() const { return server_.url("/held"); }
    // Whether `meanwhile` has run.
    bool ran() const { return *ran_; }
    const LoopbackServer& server() const { return server_; }

private:
    std::shared_ptr<std::atomic<bool>> ran_ = std::make_shared<std::atomic<bool>>(false);
    LoopbackServer server_;
};

}  // namespace testkit
