#pragma once

#include <memory>
#include <string>

namespace platform::ui {
class View;
}

// What the container core asks of the player screen: its controls and state. The player
// subsystem registers a factory with the master view controller, which builds the screen with
// its view tree; without one there is none and those calls are skipped.
class PlayerScreenControls {
public:
    virtual ~PlayerScreenControls() = default;

    // The screen's own view, which the master view places in its tree.
    virtual std::shared_ptr<platform::ui::View> screenView() = 0;
    // The interface orientation changed: the screen lays itself out again.
    virtual void setOrientation() = 0;

    // The screen's buttons: play and pause are one toggle.
    virtual void onPlay() = 0;
    virtual void onStop() = 0;
    virtual void onNext() = 0;
    virtual void onPrev() = 0;

    // Whether the screen's player plays, and whether it is paused.
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;
    // At exit: the current player (and one being started) lets go of its linger and pause and
    // stops its stream, so its threads end.
    virtual void stopCurrentPlayer() = 0;
    // What the player command started last; empty for none.
    virtual std::string lastPlaying() const = 0;

    // Back from the background: the covers, the layout and the drawing are renewed.
    virtual void getAllCovers() = 0;
    virtual void resetView() = 0;
    virtual void repaint() = 0;

    // The canvas's background sound and its pool of short sounds. A screen without a sound
    // pool plays nothing.
    virtual void startAudio(const std::string& /*path*/, bool /*looping*/) {}
    virtual void toggleAudio() {}
    virtual void stopAudio() {}
    virtual void loadSound(const std::string& /*name*/) {}
    virtual void loadSoundWithPolyphony(const std::string& /*name*/, int /*polyphony*/) {}
    virtual void playSound(const std::string& /*name*/) {}
    virtual void unloadSound(const std::string& /*name*/) {}
    virtual void unloadAllSounds() {}
};
