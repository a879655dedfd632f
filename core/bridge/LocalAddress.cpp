#include "core/bridge/LocalAddress.h"

#include <atomic>

namespace {
constexpr int kDefaultLocalServerPort = 58888;
std::atomic<int> currentPort{kDefaultLocalServerPort};
}  // namespace

int localServerPort() { return currentPort.load(); }

void setLocalServerPort(int port) { currentPort.store(port); }

std::string localRoot() { return "http://localhost:" + std::to_string(localServerPort()); }

std::string webRootOf(const std::string& appName, const std::string& relName) {
    return localRoot() + "/" + appName + "/" + relName;
}
