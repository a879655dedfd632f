#include "shell/Subsystems.h"

#include "core/app/CoreCommands.h"
#include "player/PlayerSubsystem.h"

void registerSubsystems() {
    registerCoreCommands();
    registerPlayerSubsystem();
}
