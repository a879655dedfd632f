#pragma once

#include "core/views/VantoroViewController.h"
#include "player/screen/PlayingView.h"

#include <memory>
#include <utility>

// A player screen made for a test and put in the master view controller, as the container has
// one. It is taken out again at the end and the process's screen forgotten, so that nothing one
// test started plays into the next.
class ShownPlayerScreen {
public:
    explicit ShownPlayerScreen(std::shared_ptr<VantoroViewController> controller) : controller_(std::move(controller)) {
        controller_->setPlayerView(screen);
    }
    ~ShownPlayerScreen() {
        controller_->setPlayerView(nullptr);
        screen.reset();
        PlayingView::resetForTests();
    }
    ShownPlayerScreen(const ShownPlayerScreen&) = delete;
    ShownPlayerScreen& operator=(const ShownPlayerScreen&) = delete;

    std::shared_ptr<PlayingView> screen = PlayingView::init();

private:
    std::shared_ptr<VantoroViewController> controller_;
};
