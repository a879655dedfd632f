#pragma once

namespace platform::ui {

// Whether the desktop may blank the screen or suspend while the container runs, as a phone's
// idle timer. Disabling it inhibits idleness through the toolkit's application where there is
// one; where there is none the request is logged and only remembered. Main thread.
class IdleTimer {
public:
    IdleTimer() = delete;

    static void setDisabled(bool disabled);
    static bool isDisabled();
};

}  // namespace platform::ui
