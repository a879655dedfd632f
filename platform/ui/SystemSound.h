#pragma once

#include <vector>

namespace platform::ui {

// The phone's short system sounds, by id. The desktop has no vibration motor and plays no
// sound: the vibration id asks for the user's attention through the key window's urgency
// hint instead, every id played is logged, and
// headless kept for tests.
class SystemSound {
public:
    static constexpr int kVibrate = 4095;

    static void play(int soundId);
    // The ids played headless so far, oldest first.
    static std::vector<int> played();
    static void resetForTests();
};

}  // namespace platform::ui
