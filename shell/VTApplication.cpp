#include "shell/VTApplication.h"

#include "core/localserver/LocalServer.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"

#include <cstdlib>

namespace {

// Workers finish their current request within this time; downloads time out sooner.
constexpr double kWorkerWindDown = 25;

}  // namespace

VTApplication::VTApplication(VantoroDelegate& delegate)
    : delegate_(delegate), memoryMonitor_([] { platform::ui::ApplicationState::shared().didReceiveMemoryWarning(); }) {
    platform::ui::ApplicationState::shared().setObserver(this);
}

VTApplication::~VTApplication() { platform::ui::ApplicationState::shared().setObserver(nullptr); }

int VTApplication::run(const LaunchOptions& options) {
    {
        const platform::ui::QuitOnSignals quitOnSignals;
        delegate_.applicationDidFinishLaunchingWithOptions(options);
        delegate_.applicationDidFinishLaunching();
        quitOnClose();
        platform::RunLoop::run();
        // Closed or asked to stop: the page and the audio session hear of it before anything winds down.
        platform::ui::ApplicationState::shared().willTerminate();
    }
    shutDown();
    return EXIT_SUCCESS;
}

void VTApplication::quitOnClose() {
    if (!delegate_.window) return;
    // The window stays until the delegate lets it go; closing only ends the main loop.
    delegate_.window->setCloseHandler([] { platform::RunLoop::quit(); });
}

void VTApplication::shutDown() {
    if (delegate_.httpServer) delegate_.httpServer->stop();
    if (!platform::Threads::joinAll(kWorkerWindDown)) {
        // A worker still waits on the network; ending now is safer than destroying what it uses.
        platform::logError("tolbin: workers still running at exit");
        std::_Exit(EXIT_SUCCESS);
    }
    // What is still queued for the main thread holds web views and commands: it goes now,
    // while the delegate and the toolkit still exist.
    platform::RunLoop::shutDown();
}
