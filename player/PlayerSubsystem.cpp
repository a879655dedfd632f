#include "player/PlayerSubsystem.h"

#include "core/views/VantoroViewController.h"
#include "player/PlayingView.h"

// The player command is not built yet; its registration goes here. The master view makes the
// player screen with its view tree.
void registerPlayerSubsystem() {
    VantoroViewController::setPlayerScreenFactory([] { return PlayingView::init(); });
}
