#include "player/PlayerSubsystem.h"

// The player command is not built yet; its registration goes here.
void registerPlayerSubsystem() {}
