#pragma once

// Registers the canvas's script commands with the bridge; called once at start-up.
void registerCanvasCommands();
