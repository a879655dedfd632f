#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace platform {

// The audio session the player sets up before it plays. The desktop has no phone calls to
// interrupt playback, so only tests drive interrupt(); the rest keeps the state a player asks
// about.
class AudioSession {
public:
    enum class Interruption { Begin, End };
    // What the application means to do with sound; the desktop has no session to switch, so
    // only the state is kept.
    enum class Category { Playback, Record, PlayAndRecord };
    using Listener = std::function<void(Interruption)>;

    static AudioSession& shared();

    void initialize(Listener listener);
    bool isInitialized() const;
    void setCategoryPlayback() { setCategory(Category::Playback); }
    void setCategory(Category category);
    Category category() const;
    void setActive(bool active);
    bool isActive() const;

    // Players and recorders hear interruptions too, each while it exists.
    using ObserverId = std::uint64_t;
    ObserverId observe(Listener observer);
    void unobserve(ObserverId id);

    // Calls the listener, then the observers, on the calling thread, as the phone's session does
    // on its own thread.
    void interrupt(Interruption state);

private:
    mutable std::mutex mutex_;
    Listener listener_;
    std::map<ObserverId, Listener> observers_;
    ObserverId nextObserver_ = 1;
    bool initialized_ = false;
    bool active_ = false;
    Category category_ = Category::Playback;
};

}  // namespace platform
