/*
 * Parses the arguments before touching the display. Help prints the usage to stdout and exits with
 * 0; an argument error prints the message and the usage to stderr and exits with 2. Otherwise it
 * starts the toolkit, binds the main loop to this thread, applies the options, and passes the
 * delegate and launch options to VTApplication, whose run result becomes the exit status.
 */
#include "core/app/LaunchOptions.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "shell/AppDelegate.h"
#include "shell/CommandLine.h"
#include "shell/VTApplication.h"

#include <cstdio>
#include <cstdlib>

// Arguments that cannot be used end the process with this status, as GNU tools do.
constexpr int kUsageError = 2;

int main(int argc, char** argv) {
    const CommandLine line = CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc));
    if (line.help || !line.error.empty()) {
        if (!line.error.empty()) std::fprintf(stderr, "tolbin: %s\n", line.error.c_str());
        std::fputs(CommandLine::usage("tolbin").c_str(), line.help ? stdout : stderr);
        return line.help ? EXIT_SUCCESS : kUsageError;
    }
    // Without a display the process ends here, before any option takes effect.
    if (!platform::ui::startToolkit(argc, argv)) {
        std::fputs("tolbin: no display to show the window on\n", stderr);
        return EXIT_FAILURE;
    }
    platform::RunLoop::bindMainThread();
    platform::ui::setBackend(platform::ui::Backend::Gtk);
    // Applied before the delegate is created, so the data folder, port and log are set before any
    // container file is read or written.
    line.apply();

    AppDelegate delegate;
    delegate.isWebContainer = line.companion;
    LaunchOptions options;
    // Kept for the open-address handling of the delegate.
    options.url = line.openURL;
    options.remoteNotification = line.push;
    return VTApplication(delegate).run(options);
}
