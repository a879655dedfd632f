#pragma once

#include <functional>
#include <string>

// What the social-network session does when the container comes back to the front: the
// services install it, the application delegate runs it from its resume. Main thread only.
namespace SocialNetworkResume {

// Gets the address the network opened the container with while it was away, or "" when none.
using Handler = std::function<void(const std::string& keptReturnAddress)>;

void install(Handler handler);
// Nothing happens until a handler is installed.
void run(const std::string& keptReturnAddress);

}  // namespace SocialNetworkResume
