#pragma once

// Registers the streaming player's script commands with the bridge; called once at start-up.
void registerPlayerSubsystem();
