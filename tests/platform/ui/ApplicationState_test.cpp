// The desktop's focus and minimise changes turned into the phone's lifecycle, on the virtual clock.
#include "platform/runtime/Notifications.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ApplicationState.h"
#include "testkit/LifecycleRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::RunLoop;
using platform::ui::ApplicationState;

namespace {

using Recorder = tolbin::test::LifecycleRecorder;

// Each step is one input to the state; Settle and Blink move the virtual clock rather than any
// window.
enum class Step { FocusOut, FocusIn, Minimize, Restore, Settle, Blink };

class ApplicationStateTest : public ::testing::Test {
protected:
    ApplicationStateTest() {
        // On the virtual clock the settle delay passes only through RunLoop::advance, and the
        // destructor resets the run loop so no pending timer reaches another test.
        RunLoop::useVirtualClock(true);
        state.setObserver(&recorder);
    }
    ~ApplicationStateTest() override { RunLoop::resetForTests(); }

    void apply(const std::vector<Step>& steps) {
        for (const Step step : steps) {
            switch (step) {
            case Step::FocusOut: state.setAnyWindowActive(false); break;
            case Step::FocusIn: state.setAnyWindowActive(true); break;
            case Step::Minimize: state.setMainWindowMinimized(true); break;
            case Step::Restore: state.setMainWindowMinimized(false); break;
            // Settle advances exactly the settle time, so a focus loss before it counts; Blink
            // stops at 90 percent, so a FocusIn after it cancels the loss.
            case Step::Settle: RunLoop::advance(ApplicationState::kFocusSettleSeconds); break;
            // Just short of the settle time, as focus passing between two of our windows takes.
            case Step::Blink: RunLoop::advance(ApplicationState::kFocusSettleSeconds * 0.9); break;
            }
        }
    }

    Recorder recorder;
    // Declared after recorder, so it is destroyed first and never outlives its observer.
    ApplicationState state;
};

TEST_F(ApplicationStateTest, WindowChangesGiveThePhonesCallsInItsOrder) {
    using enum Step;
    const std::vector<std::string> none;
    const std::vector<std::string> trip{"resign", "background", "foreground", "active"};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    };
    // Focus and minimise events may come in either order; all four calls come only once the window
    // is both restored and focused, a settled focus loss alone gives resign and active, and
    // repeated states give nothing more.
    const Case cases[] = {
        {"minimise and restore with the focus kept", {Minimize, Restore}, trip},
        // A window manager takes the focus away as it minimises, and gives it back after the restore.
        {"focus lost before the minimise", {FocusOut, Minimize, Settle, Restore, FocusIn}, trip},
        {"focus lost after the minimise", {Minimize, FocusOut, Settle, Restore, Settle, FocusIn}, trip},
        {"restored without the focus waits for it", {FocusOut, Minimize, Restore, Settle}, {"resign", "background", "foreground"}},
        {"focus back before the restore", {Minimize, FocusOut, FocusIn, Restore}, trip},
        {"focus to an alert of ours and back", {FocusOut, Blink, FocusIn, Settle, Settle}, none},
        {"focus to another application", {FocusOut, Settle, FocusIn}, {"resign", "active"}},
        {"focus away long before the minimise", {FocusOut, Settle, Minimize, Restore, FocusIn}, trip},
        {"repeated window states", {Minimize, Minimize, Restore, Restore}, trip},
        {"focus regained while active", {FocusIn, FocusIn, Settle}, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so the Restore and FocusIn applied after the previous case do not
        // count here.
        recorder.calls.clear();
        apply(c.steps);
        EXPECT_EQ(recorder.delegateCalls(), c.calls);
        // Back to active and in front for the next case.
        apply({Restore, FocusIn});
    }
}

TEST_F(ApplicationStateTest, EachCallIsFollowedByItsNotification) {
    // A minimise and restore give the four lifecycle calls; the memory warning and termination are
    // called directly.
    apply({Step::Minimize, Step::Restore});
    state.didReceiveMemoryWarning();
    state.willTerminate();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{
                                  "resign", std::string("posted ") + platform::kApplicationWillResignActiveNotification,
                                  "background", std::string("posted ") + platform::kApplicationDidEnterBackgroundNotification,
                                  "foreground",  // no notification: nothing here listens for the return itself
                                  "active", std::string("posted ") + platform::kApplicationDidBecomeActiveNotification,
                                  "memory", std::string("posted ") + platform::kApplicationDidReceiveMemoryWarningNotification,
                                  "terminate", std::string("posted ") + platform::kApplicationWillTerminateNotification}));
}

TEST_F(ApplicationStateTest, AFocusLossStillSettlingWhenTheStateGoesDoesNothing) {
    {
        // A state destroyed while its focus loss is still settling leaves a timer due later;
        // advancing twice the settle time shows nothing reaches the recorder once the state is
        // gone.
        ApplicationState passing;
        passing.setObserver(&recorder);
        passing.setAnyWindowActive(false);
        EXPECT_TRUE(passing.isSettling());
    }
    RunLoop::advance(ApplicationState::kFocusSettleSeconds * 2);
    EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace
