#pragma once

#include "core/bridge/NamedFactories.h"
#include "core/bridge/VantoroCommand.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>

// The command classes known by name. Each subsystem registers its classes in an explicit
// registration function (registerCoreCommands, ...) called at start-up: a class name maps to
// a factory and to its table of script commands, e.g.
//   CommandRegistry::registerClass<VantoroDebug>("VantoroDebug", {{"log", &VantoroDebug::log}});
// Registering a name again replaces the earlier entry.
class CommandRegistry {
public:
    using Method = std::function<void(VantoroCommand&, const Arguments&, const Options&)>;
    using MethodTable = std::map<std::string, Method>;
    template <class Command>
    using MemberMethod = void (Command::*)(const Arguments&, const Options&);

    CommandRegistry() = delete;

    template <class Command>
    static void registerClass(const std::string& className,
                              std::initializer_list<std::pair<const char*, MemberMethod<Command>>> methods) {
        factories().add(className, [] { return std::make_shared<Command>(); });
        registerMethods<Command>(methods);
    }

    // Only the script commands, for classes whose objects are made by their owner and stored
    // under a name of its choice (registerCommand): no page can create one by its class name.
    template <class Command>
    static void registerMethods(std::initializer_list<std::pair<const char*, MemberMethod<Command>>> methods) {
        MethodTable table;
        for (const auto& [name, member] : methods) {
            table[name] = [member = member](VantoroCommand& command, const Arguments& arguments, const Options& options) {
                (static_cast<Command&>(command).*member)(arguments, options);
            };
        }
        setMethods(typeid(Command), std::move(table));
    }

    // A new, not yet initialised object of the named class; null when no class has that name.
    static VantoroCommandPtr create(const std::string& className) { return factories().create(className); }

    // The script command of the object's own class (whatever name it is stored under);
    // empty when that class has no such method or was never registered.
    static Method findMethod(const VantoroCommand& command, const std::string& methodName);

private:
    static NamedFactories<VantoroCommand>& factories();
    static void setMethods(std::type_index type, MethodTable methods);
};
