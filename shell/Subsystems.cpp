/*
 * Calls each subsystem's registration in turn: core commands, service commands, canvas commands,
 * the player, then PhoneGap.
 */
#include "shell/Subsystems.h"

#include "PhoneGap/PhoneGapSubsystem.h"
#include "canvas/CanvasCommands.h"
#include "core/app/CoreCommands.h"
#include "player/PlayerSubsystem.h"
#include "services/ServiceCommands.h"

void registerSubsystems() {
    registerCoreCommands();
    registerServiceCommands();
    registerCanvasCommands();
    registerPlayerSubsystem();
    registerPhoneGap();
}
