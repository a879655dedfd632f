#pragma once

namespace platform::ui {

// Whether the desktop may blank the screen while the container runs, as a phone's idle timer.
// Disabling it inhibits the screensaver over the session bus (org.freedesktop.ScreenSaver);
// without one the request is logged and only remembered. Main thread.
class IdleTimer {
public:
    IdleTimer() = delete;

    static void setDisabled(bool disabled);
    static bool isDisabled();
};

}  // namespace platform::ui
