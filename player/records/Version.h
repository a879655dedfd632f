#pragma once

#include <atomic>

// A number boxed for a timer to carry: the player screen's ad timers compare it with the start
// counter when they fire.
class Version {
public:
    explicit Version(unsigned value = 0) : number(value) {}

    std::atomic<unsigned> number;
};
