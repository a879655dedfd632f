#pragma once

// Registers the container core's command classes with the bridge; called once at start-up.
void registerCoreCommands();
