#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

// Classes looked up by name at run time, as the bridge and the bundle's module list name
// them. Registering a name again replaces the earlier factory.
template <class Base>
class NamedFactories {
public:
    using Factory = std::function<std::shared_ptr<Base>()>;

    void add(const std::string& className, Factory factory) {
        std::lock_guard lock(mutex_);
        factories_[className] = std::move(factory);
    }

    // A new object of the named class; null when no class has that name.
    std::shared_ptr<Base> create(const std::string& className) const {
        Factory factory;
        {
            std::lock_guard lock(mutex_);
            const auto found = factories_.find(className);
            if (found == factories_.end()) return nullptr;
            factory = found->second;
        }
        return factory();
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Factory> factories_;
};
