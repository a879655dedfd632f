// The sleep timer: 15, 30 or 45 minutes of listening, then the station stops.
#include "player/screen/PlayingView.h"

#include "platform/ui/AlertView.h"

namespace {

constexpr double kMinuteSeconds = 60.0;
constexpr int kStopButton = 1;
constexpr int kMinutesPerChoice = 15;

}  // namespace

void PlayingView::onSleep() {
    if (bSleeping) {
        const std::string message = std::to_string(sleeptimer) + " minutes until shutoff. Hit Stop to stop timer.";
        sleepAlert = platform::ui::AlertView::create("Stop Sleep Timer", message, this, "Cancel", {"Stop"});
    } else {
        sleepAlert = platform::ui::AlertView::create("Start Sleep Timer", "", this, "Cancel",
                                                     {"15 minutes", "30 minutes", "45 minutes"});
    }
    sleepAlert->show();
}

void PlayingView::sleepDismissed(int index) {
    // The alert is gone whichever button was hit, so the handle is dropped before any early
    // return.
    sleepAlert = nullptr;
    // An index below 1, or any answer while bAsking holds, changes nothing.
    if (bAsking || index < kStopButton) return;
    if (bSleeping) {
        if (index != kStopButton) return;
        // Its pending tick goes too: a timer started again within the minute counts alone.
        platform::RunLoop::cancel(sleepTimer_);
        bSleeping = false;
        sleeptimer = 0;
        mySleep->setPicture(images.mySleepImage);
        return;
    }
    bSleeping = true;
    // Choice 1, 2 or 3 gives 15, 30 or 45 minutes; for example, index 2 gives 2 × 15 = 30.
    sleeptimer = index * kMinutesPerChoice;
    mySleep->setPicture(images.mySleepOnImage);
    // One tick a minute; onTimer counts sleeptimer down to zero.
    sleepTimer_ = runAfter(kMinuteSeconds, &PlayingView::onTimer);
}

void PlayingView::onTimer() {
    // A tick that lands after the timer was stopped does nothing.
    if (!bSleeping) return;
    sleeptimer -= 1;
    // From 30 minutes, thirty ticks pass before the station stops.
    if (sleeptimer > 0) {
        sleepTimer_ = runAfter(kMinuteSeconds, &PlayingView::onTimer);
        return;
    }
    bSleeping = false;
    mySleep->setPicture(images.mySleepImage);
    // The stop is queued to run after this tick returns, not called from inside it.
    runSoon(&PlayingView::onStop);
}
