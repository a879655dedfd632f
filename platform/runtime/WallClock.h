#pragma once

namespace platform::WallClock {

// Calendar time for the timecodes records keep and archive: seconds since the reference date,
// 2001-01-01 00:00:00 UTC. Unlike RunLoop::now() it follows the system's calendar, which may
// jump; it is for stamping, not for measuring delays.
double secondsSinceReferenceDate();

// Tests: the clock stands at `seconds` until released. Any thread.
void setForTests(double seconds);
void releaseForTests();

}  // namespace platform::WallClock
