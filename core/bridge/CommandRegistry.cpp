#include "core/bridge/CommandRegistry.h"

#include <mutex>
#include <unordered_map>

namespace {

// Method tables by the object's own class, so that an object stored under another name
// (a plugin registered as "com.phonegap.camera") still finds its methods.
struct MethodTables {
    std::mutex mutex;
    std::unordered_map<std::type_index, CommandRegistry::MethodTable> byType;
};

MethodTables& methodTables() {
    static MethodTables instance;
    return instance;
}

}  // namespace

NamedFactories<VantoroCommand>& CommandRegistry::factories() {
    static NamedFactories<VantoroCommand> instance;
    return instance;
}

void CommandRegistry::setMethods(std::type_index type, MethodTable methods) {
    auto& tables = methodTables();
    std::lock_guard lock(tables.mutex);
    tables.byType[type] = std::move(methods);
}

CommandRegistry::Method CommandRegistry::findMethod(const VantoroCommand& command, const std::string& methodName) {
    auto& tables = methodTables();
    std::lock_guard lock(tables.mutex);
    const auto table = tables.byType.find(typeid(command));
    if (table == tables.byType.end()) return {};
    const auto method = table->second.find(methodName);
    return method == table->second.end() ? Method() : method->second;
}
