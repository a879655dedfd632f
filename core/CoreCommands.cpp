#include "core/CoreCommands.h"

#include "core/CommandRegistry.h"
#include "core/VantoroDebug.h"

void registerCoreCommands() {
    CommandRegistry::registerClass<VantoroDebug>("VantoroDebug", {{"log", &VantoroDebug::log}});
}
