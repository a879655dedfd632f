#include "shell/Subsystems.h"

#include "core/app/CoreCommands.h"

void registerSubsystems() {
    registerCoreCommands();
}
