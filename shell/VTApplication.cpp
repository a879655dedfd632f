#include "shell/VTApplication.h"

#include "core/localserver/LocalServer.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Threads.h"
#include "platform/Window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>

namespace {

// Workers finish their current request within this time; downloads time out sooner.
constexpr double kWorkerWindDown = 25;

gboolean quitLoop(gpointer) {
    platform::RunLoop::quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int VTApplication::run(const LaunchOptions& options) {
    const guint interrupt = g_unix_signal_add(SIGINT, quitLoop, nullptr);
    const guint terminate = g_unix_signal_add(SIGTERM, quitLoop, nullptr);
    delegate_.applicationDidFinishLaunchingWithOptions(options);
    delegate_.applicationDidFinishLaunching();
    quitOnClose();
    platform::RunLoop::run();
    g_source_remove(interrupt);
    g_source_remove(terminate);
    shutDown();
    return EXIT_SUCCESS;
}

void VTApplication::quitOnClose() {
    if (!delegate_.window) return;
    auto* window = static_cast<GtkWidget*>(delegate_.window->toolkitWindow());
    if (!window) return;
    // The window stays until the delegate lets it go; closing only ends the main loop.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         platform::RunLoop::quit();
                         return TRUE;
                     }),
                     nullptr);
}

void VTApplication::shutDown() {
    if (delegate_.httpServer) delegate_.httpServer->stop();
    if (!platform::Threads::joinAll(kWorkerWindDown)) {
        // A worker still waits on the network; ending now is safer than destroying what it uses.
        platform::logError("tolbin: workers still running at exit");
        std::_Exit(EXIT_SUCCESS);
    }
}
