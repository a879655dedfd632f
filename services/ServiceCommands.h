#pragma once

// Registers the device-service commands with the bridge; called once at start-up.
void registerServiceCommands();
