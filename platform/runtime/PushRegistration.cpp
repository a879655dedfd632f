/*
 * Decides a push registration's answer from the settings on the caller's thread, then posts the
 * result to the run loop, which calls the matching handler on the main thread.
 */
#include "platform/runtime/PushRegistration.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"

#include <optional>
#include <string_view>

namespace platform {

namespace {

constexpr const char* kTokenSetting = "push.deviceToken";
constexpr const char* kErrorSetting = "push.registrationError";

// Accepts both letter cases; any other character gives nothing.
std::optional<std::uint8_t> hexDigit(char digit) {
    if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(digit - '0');
    if (digit >= 'a' && digit <= 'f') return static_cast<std::uint8_t>(digit - 'a' + 10);
    if (digit >= 'A' && digit <= 'F') return static_cast<std::uint8_t>(digit - 'A' + 10);
    return std::nullopt;
}

// Pairs of hexadecimal digits, at least one; nothing for any other text.
std::optional<PushRegistration::Token> bytesFromHex(std::string_view text) {
    // For example, "0aFF" gives the bytes 10 and 255 (0<<4|10, then 15<<4|15); "abc" fails on its
    // odd length and "zz" on a non-digit.
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    PushRegistration::Token bytes;
    for (std::size_t index = 0; index < text.size(); index += 2) {
        const auto high = hexDigit(text[index]);
        const auto low = hexDigit(text[index + 1]);
        if (!high || !low) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

}  // namespace

std::variant<PushRegistration::Token, std::string> PushRegistration::answer(Token fallbackToken) {
    const Settings& settings = Settings::shared();
    // An error setting wins even when a token setting is present too.
    if (const auto error = settings.text(kErrorSetting)) return *error;
    const auto hex = settings.text(kTokenSetting);
    // Without a token setting, the fallback is returned as given.
    if (!hex) return fallbackToken;
    if (auto token = bytesFromHex(*hex)) return *token;
    logError("push: the setting \"%s\" is no even number of hexadecimal digits", kTokenSetting);
    return std::string("The setting \"") + kTokenSetting + "\" is no hexadecimal device token.";
}

void PushRegistration::registerForRemoteNotifications(Token fallbackToken, Handler handler) {
    auto result = answer(std::move(fallbackToken));
    // The settings are read now, not when the task runs. After RunLoop::shutDown the post is
    // dropped and neither callback is called; either callback may be left empty.
    RunLoop::post([result = std::move(result), handler = std::move(handler)] {
        if (const auto* token = std::get_if<Token>(&result)) {
            if (handler.didRegister) handler.didRegister(*token);
        } else if (handler.didFail) {
            handler.didFail(std::get<std::string>(result));
        }
    });
}

}  // namespace platform
