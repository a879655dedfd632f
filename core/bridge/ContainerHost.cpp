#include "core/bridge/ContainerHost.h"

#include <atomic>

namespace {

std::atomic<ContainerHost*> sharedHost{nullptr};

}  // namespace

ContainerHost::~ContainerHost() {
    ContainerHost* self = this;
    sharedHost.compare_exchange_strong(self, nullptr);
}

ContainerHost* ContainerHost::shared() {
    return sharedHost.load();
}

void ContainerHost::becomeShared() {
    sharedHost.store(this);
}
