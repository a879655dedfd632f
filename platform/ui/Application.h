#pragma once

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

}  // namespace platform::ui
