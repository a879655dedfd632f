#pragma once

// Registers the device services' script commands with the bridge; called once at start-up.
void registerServiceCommands();
