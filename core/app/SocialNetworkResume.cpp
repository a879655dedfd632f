/*
 * Keeps a single resume handler in a function-local static. Install replaces it, and run calls it
 * only when one is set.
 */
#include "core/app/SocialNetworkResume.h"

namespace SocialNetworkResume {

namespace {

Handler& installed() {
    static Handler handler;
    return handler;
}

}  // namespace

void install(Handler handler) { installed() = std::move(handler); }

void run(const std::string& keptReturnAddress) {
    if (const Handler& handler = installed()) handler(keptReturnAddress);
}

}  // namespace SocialNetworkResume
