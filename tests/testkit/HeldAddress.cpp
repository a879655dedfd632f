#include "testkit/HeldAddress.h"

#include "platform/runtime/RunLoop.h"

#include <chrono>
#include <thread>

namespace testkit {
namespace {

// Bounded, so that a broken test ends instead of holding the server's thread for ever.
constexpr auto kGiveUp = std::chrono::seconds(60);

}  // namespace

HeldAddress::HeldAddress(std::function<void()> meanwhile, CannedReply answer) {
    server_.handle("/held", [meanwhile = std::move(meanwhile), answer = std::move(answer), ran = ran_](
                                const ReceivedRequest&, CannedReply& reply) {
        platform::RunLoop::post([meanwhile, ran] {
            meanwhile();
            *ran = true;
        });
        const auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
        while (!*ran && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reply = answer;
    });
}

}  // namespace testkit
