#pragma once

#include "core/bridge/NamedFactories.h"
#include "core/bridge/VantoroModule.h"

#include <memory>
#include <string>

// The module classes known by name, registered explicitly by their subsystem at start-up.
class ModuleRegistry {
public:
    ModuleRegistry() = delete;

    template <class Module>
    static void registerClass(const std::string& className) {
        factories().add(className, [] { return std::make_shared<Module>(); });
    }

    // A new object of the named class; null when no module class has that name.
    static VantoroModulePtr create(const std::string& className) { return factories().create(className); }

private:
    static NamedFactories<VantoroModule>& factories();
};
