#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Observers by name; a post calls each observer of that name on the posting thread, in
// the order they were added. An observer that an earlier one removes during the same post
// is not called.
class Notifications {
public:
    using Observer = std::function<void(const nlohmann::json& userInfo)>;

    // The process-wide centre.
    static Notifications& center();

    void observe(const std::string& name, const void* owner, Observer observer);
    // Removes every observer the owner added. A call of one of them running on another thread
    // is waited for, so the owner may be destroyed once this returns.
    void removeObserver(const void* owner);
    // Without userInfo, observers get an empty object.
    void post(const std::string& name);
    void post(const std::string& name, const nlohmann::json& userInfo);

private:
    struct Entry;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

// The application's lifecycle, posted as the phone's system posts them (platform::ui::ApplicationState).
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

// The window posts it when the device turns (platform::ui::Window::setDeviceOrientation).
inline constexpr const char* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

// The desktop has no on-screen keyboard: these post its notifications on the centre, so
// whatever listens for keyboard events can be driven.
inline constexpr const char* kKeyboardDidShowNotification = "keyboardDidShow";
inline constexpr const char* kKeyboardWillHideNotification = "keyboardWillHide";

class Keyboard {
public:
    static void show();
    static void hide();
};

}  // namespace platform
