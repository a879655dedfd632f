#include "core/bridge/ModuleRegistry.h"

NamedFactories<VantoroModule>& ModuleRegistry::factories() {
    static NamedFactories<VantoroModule> instance;
    return instance;
}
