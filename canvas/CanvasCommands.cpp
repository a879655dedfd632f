#include "canvas/CanvasCommands.h"

void registerCanvasCommands() {}
