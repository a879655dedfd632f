/*
 * Fetches the OAuth services key and hands it to the web view's OAuth service setup.
 * scheduleOAuthKeyFetch checks the current configuration and waits a short pause. It then starts a
 * detached worker that runs fetchOAuthKey with that configuration. The worker builds a request
 * address stamped with the clock divided by a divisor from the bundle's info dictionary, and sends
 * it synchronously. A key that arrives is posted to the main thread; a failed request is only
 * logged.
 */
#include "core/app/OAuthKey.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/OAuthServiceSetup.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "platform/io/Bundle.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace {

// The update worker waits this long after its downloads before fetching the key.
constexpr double kOAuthKeyPauseSeconds = 2;
// The same 30 seconds serve as the per-request timeout and as the total limit, so a slow server
// cannot hold the worker longer.
constexpr double kOAuthKeyTimeoutSeconds = 30;

// Only an integer greater than zero from the info dictionary is taken; a missing entry, a string,
// a fraction, zero or a negative number all fall back to kDefaultOAuthTimestampDivisor.
std::uint64_t timestampDivisor() {
    const auto value = platform::Bundle::main().objectForInfoDictionaryKey(kOAuthTimestampDivisorKey);
    if (value.is_number_unsigned() || value.is_number_integer()) {
        const auto divisor = value.get<std::int64_t>();
        if (divisor > 0) return static_cast<std::uint64_t>(divisor);
    }
    return kDefaultOAuthTimestampDivisor;
}

std::uint64_t millisecondsSince1970() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

// ---- OAuth services key ----

void VantoroDelegate::scheduleOAuthKeyFetch() {
    const auto current = config();
    // Nothing is scheduled without a configuration, with OAuth off, with an empty address, with a
    // version below 1, or in web-container mode.
    if (!current || !current->hasOAuth || current->oauthURL.empty() || current->oauthVersion < 1 || isWebContainer) return;
    // The configuration pointer is captured here, so the worker uses the configuration that was
    // current when the fetch was scheduled.
    afterWhileAlive(kOAuthKeyPauseSeconds, [this, current] {
        // The request blocks, so it runs on its own thread rather than on the run loop.
        platform::Threads::detach([this, current] { fetchOAuthKey(current); }, "oauthKey");
    });
}

void VantoroDelegate::fetchOAuthKey(std::shared_ptr<AppConfig> config) {
    platform::HttpRequest request;
    request.url = OAuthKeyRequest(config->servicesServer, config->appName,
                                  oauthTimestamp(millisecondsSince1970(), timestampDivisor()));
    request.timeoutSeconds = kOAuthKeyTimeoutSeconds;
    request.totalLimitSeconds = kOAuthKeyTimeoutSeconds;
    const auto reply = platform::Http::send(request);
    // A reply that is not ok is never parsed, and counts the same as one whose body holds no key.
    const auto key = reply.ok() ? oauthKeyFromReply(reply.body) : std::nullopt;
    if (!key) {
        // The error text is appended after a comma only when the reply carries one, e.g. "status
        // 404" or "status 0, timed out".
        VTLog("VantoroDelegate: no OAuth services key (status %ld%s%s)", reply.status,
              reply.error.empty() ? "" : ", ", reply.error.c_str());
        return;
    }
    // The command lives on the main thread.
    postWhileAlive([this, key = *key] {
        const auto view = webView();
        // Without a web view or without its OAuth setup, the key is dropped.
        if (const auto setup = view ? oauthServiceSetup(*view) : nullptr) setup->initializeServiceData(key);
    });
}
