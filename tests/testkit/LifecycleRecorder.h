/*
 * Keeps one ordered log from two sources: the six ApplicationStateObserver callbacks and the
 * posting of five lifecycle notifications. A test can then check both what happened and how the
 * two sources interleave. The constructor subscribes one lambda per notification name, keyed on
 * this, and the destructor drops them all before calls is destroyed. delegateCalls filters out the
 * posted entries.
 */
#pragma once

#include "platform/runtime/Notifications.h"
#include "platform/ui/ApplicationState.h"

#include <string>
#include <vector>

namespace tolbin::test {

// What the application heard of its lifecycle, and what the notification centre carried, in
// one list: "resign", "background", "foreground", "active", "terminate", "memory", and
// "posted <notification name>".
class LifecycleRecorder : public platform::ui::ApplicationStateObserver {
public:
    LifecycleRecorder() {
        for (const char* name :
             {platform::kApplicationWillResignActiveNotification, platform::kApplicationDidEnterBackgroundNotification,
              platform::kApplicationDidBecomeActiveNotification, platform::kApplicationWillTerminateNotification,
              platform::kApplicationDidReceiveMemoryWarningNotification}) {
            // name points at the library constant, so the text is built at each posting. There is
            // no posted entry for entering the foreground, since that name is not among the five.
            platform::Notifications::center().observe(name, this, [this, name](const nlohmann::json&) {
                calls.push_back(std::string("posted ") + name);
            });
        }
    }
    ~LifecycleRecorder() override { platform::Notifications::center().removeObserver(this); }
    // Copies are barred because the subscriptions hold the original this.
    LifecycleRecorder(const LifecycleRecorder&) = delete;
    LifecycleRecorder& operator=(const LifecycleRecorder&) = delete;

    void applicationWillResignActive() override { calls.push_back("resign"); }
    void applicationDidEnterBackground() override { calls.push_back("background"); }
    void applicationWillEnterForeground() override { calls.push_back("foreground"); }
    void applicationDidBecomeActive() override { calls.push_back("active"); }
    void applicationWillTerminate() override { calls.push_back("terminate"); }
    void applicationDidReceiveMemoryWarning() override { calls.push_back("memory"); }

    // The observer's calls only.
    std::vector<std::string> delegateCalls() const {
        std::vector<std::string> result;
        for (const auto& call : calls) {
            // For example, "resign", "posted X", "background" gives "resign", "background".
            if (!call.starts_with("posted ")) result.push_back(call);
        }
        return result;
    }

    std::vector<std::string> calls;
};

}  // namespace tolbin::test
