/*
 * Plays the phone's system sounds on the desktop. Each id is logged; the headless backend appends
 * it to a mutex-guarded list that tests read and clear. Under a real toolkit only the vibration id
 * has an effect, setting the key window's urgency hint.
 */
#include "platform/ui/SystemSound.h"

#include "platform/runtime/Log.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <gtk/gtk.h>

#include <mutex>

namespace platform::ui {
namespace {

std::mutex playedLock;

std::vector<int>& playedIds() {
    static std::vector<int> ids;
    return ids;
}

void requestAttention() {
    if (Window* window = Window::keyWindow()) {
        if (GtkWindow* gtkWindow = gtkWindowOf(*window)) gtk_window_set_urgency_hint(gtkWindow, TRUE);
    }
}

}  // namespace

void SystemSound::play(int soundId) {
    VTLog("System sound %d", soundId);
    if (backend() == Backend::Headless) {
        std::lock_guard lock(playedLock);
        playedIds().push_back(soundId);
    } else if (soundId == kVibrate) {
        requestAttention();
    }
}

std::vector<int> SystemSound::played() {
    std::lock_guard lock(playedLock);
    // Returns a copy taken under the lock, so callers can read it while other threads keep playing
    // sounds.
    return playedIds();
}

void SystemSound::resetForTests() {
    std::lock_guard lock(playedLock);
    playedIds().clear();
}

}  // namespace platform::ui
