#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// Registration for remote notifications. The desktop has no push service, so the settings
// decide the answer: "push.registrationError" (a text) makes registration fail with that
// description; otherwise the token is "push.deviceToken" (hexadecimal text), or the caller's
// fallback without it. A token setting that is no hexadecimal text is a failure too.
class PushRegistration {
public:
    using Token = std::vector<std::uint8_t>;

    struct Handler {
        std::function<void(const Token& token)> didRegister;
        std::function<void(const std::string& error)> didFail;
    };

    PushRegistration() = delete;

    // Any thread. The answer comes on the main thread, always posted, never inline, as a phone
    // answers a registration later from its own run loop.
    static void registerForRemoteNotifications(Token fallbackToken, Handler handler);

    // What a registration answers now: the token, or the error description.
    static std::variant<Token, std::string> answer(Token fallbackToken);
};

}  // namespace platform
