#pragma once

// Registers the streaming player's script commands with the bridge and its screen with the
// master view; called once at start-up.
void registerPlayerSubsystem();
