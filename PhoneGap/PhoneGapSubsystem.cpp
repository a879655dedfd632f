#include "PhoneGap/PhoneGapSubsystem.h"

#include "PhoneGap/PGDebugConsole.h"
#include "PhoneGap/PhoneGapModule.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/ModuleRegistry.h"

// Plugins are reached only under their service names, where the module stores them.
void registerPhoneGap() {
    ModuleRegistry::registerClass<PhoneGapModule>(PhoneGapModule::kClassName);
    CommandRegistry::registerMethods<PGDebugConsole>({{"log", &PGDebugConsole::log}});
}
