#include "platform/ui/Application.h"

#include "platform/runtime/RunLoop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

namespace platform::ui {
namespace {

gboolean quitLoop(gpointer) {
    RunLoop::quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

bool startToolkit(int& argc, char**& argv) {
    return gtk_init_check(&argc, &argv);
}

QuitOnSignals::QuitOnSignals()
    : interruptSource_(g_unix_signal_add(SIGINT, quitLoop, nullptr)),
      terminateSource_(g_unix_signal_add(SIGTERM, quitLoop, nullptr)) {}

QuitOnSignals::~QuitOnSignals() {
    g_source_remove(interruptSource_);
    g_source_remove(terminateSource_);
}

}  // namespace platform::ui
