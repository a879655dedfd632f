#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

// Opens the connection to the display and takes the toolkit's own command-line options out of
// argv; false when there is no display to show a window on.
bool startToolkit(int& argc, char**& argv);

// While it exists, an interrupt or terminate signal ends the main loop (RunLoop::run returns)
// instead of killing the process, so shutdown runs in order.
class QuitOnSignals {
public:
    QuitOnSignals();
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    unsigned interruptSource_;
    unsigned terminateSource_;
};

// One running instance per application id, found on the session bus: a later launch with the
// same id hands its address and push payload to the running one and ends.
class SingleInstance {
public:
    // What the running instance is handed; called on its main thread, in the order sent.
    struct Handlers {
        std::function<void(const std::string& url)> openURL;
        std::function<void(const std::string& payload)> remoteNotification;
        // Comes after the rest: the window shows again once the address is in.
        std::function<void()> present;
    };
    enum class Role {
        Primary,    // this process is the running instance
        Secondary,  // another process is: hand over and end
        Alone,      // no session bus (or a refused id): this process runs on its own
    };

    // Registers applicationId (a valid D-Bus name) on the session bus; a later launch can read
    // the mode this instance runs in.
    SingleInstance(const std::string& applicationId, const std::string& mode, Handlers handlers);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const;
    // Secondary only: the mode the running instance was started in; empty when it tells none.
    std::string runningMode() const;
    // Secondary only: sends what is given, then asks for the window; true once all of it has
    // left this process. Texts must be UTF-8, as the bus carries nothing else.
    bool handOver(const std::optional<std::string>& url, const std::optional<std::string>& payload);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::ui
