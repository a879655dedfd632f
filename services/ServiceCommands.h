#pragma once

// Registers the device services' script commands.
void registerServiceCommands();
