#pragma once

// The running container with the player screen in its master view, for the end-to-end tests that
// look at that screen in the window.
#include "EngineHarness.h"
#include "services/ProbedApplication.h"

#include "core/views/VantoroViewController.h"
#include "platform/ui/GtkBackend.h"
#include "player/engine/Player.h"
#include "player/screen/PlayingView.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

// The player screen the master view holds.
inline std::shared_ptr<PlayingView> screen() {
    return std::dynamic_pointer_cast<PlayingView>(VantoroViewController::masterViewController()->getPlayerView());
}

class PlayerScreenApplication : public ProbedApplication {
protected:
    // Each test starts as a new process would: no player screen yet, the folders read anew.
    void SetUp() override {
        ProbedApplication::SetUp();
        PlayingView::resetForTests();
        Player::resetDirectoriesForTests();
    }

    // The engines the page started end before the container does.
    void TearDown() override {
        if (delegate) {
            for (const auto& engine : {delegate->myPlayer, delegate->nextPlayer}) {
                if (engine) enginetest::stopEngine(*engine);
            }
        }
        ProbedApplication::TearDown();
    }

    GtkWidget* toplevel() const { return GTK_WIDGET(platform::ui::gtkWindowOf(*delegate->window)); }

    // A point of the player screen in the window's coordinates.
    std::pair<int, int> inWindow(double x, double y) const {
        auto* peer = static_cast<platform::ui::GtkViewPeer*>(screen()->peer());
        int windowX = -1;
        int windowY = -1;
        EXPECT_TRUE(gtk_widget_translate_coordinates(peer->widget(), toplevel(), int(x), int(y), &windowX, &windowY));
        return {windowX, windowY};
    }
};
