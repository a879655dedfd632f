#pragma once

// Registers the script commands of every subsystem the executable carries. Registration is an
// explicit call: self-registering statics in static libraries are dropped by the linker.
void registerSubsystems();
