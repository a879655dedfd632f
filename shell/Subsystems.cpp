#include "shell/Subsystems.h"

#include "PhoneGap/PhoneGapSubsystem.h"
#include "core/app/CoreCommands.h"
#include "player/PlayerSubsystem.h"
#include "services/ServiceCommands.h"

void registerSubsystems() {
    registerCoreCommands();
    registerServiceCommands();
    registerPlayerSubsystem();
    registerPhoneGap();
}
