#pragma once

#include "testkit/BuildPaths.h"
#include "testkit/GtkTestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolbin::test {

// The container executable as a process of its own, with the test's bundle; with no bundle
// named, it finds its own.
class ContainerProcess {
public:
    ContainerProcess(const std::vector<std::string>& arguments, const std::filesystem::path& bundle,
                     const std::filesystem::path& errorLog, const char* busAddress = nullptr,
                     const std::filesystem::path& executable = testkit::paths::container()) {
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
        if (bundle.empty()) g_subprocess_launcher_unsetenv(launcher, "TOLBIN_RESOURCES");
        else g_subprocess_launcher_setenv(launcher, "TOLBIN_RESOURCES", bundle.c_str(), TRUE);
        if (busAddress) g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", busAddress, TRUE);
        g_subprocess_launcher_set_stderr_file_path(launcher, errorLog.c_str());
        std::vector<const gchar*> argv{executable.c_str()};
        for (const auto& argument : arguments) argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        GError* error = nullptr;
        process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
        g_object_unref(launcher);
        if (!process_) {
            ADD_FAILURE() << "cannot start the container: " << error->message;
            g_error_free(error);
        }
    }
    ~ContainerProcess() {
        if (!process_) return;
        if (!ended_) g_subprocess_force_exit(process_);
        g_object_unref(process_);
    }

    // Waits for the end while the main loop runs (this process may be the one it talks to);
    // the exit status, or nothing when it did not end by itself.
    std::optional<int> exitStatus() {
        if (!process_) return std::nullopt;
        g_subprocess_wait_async(process_, nullptr, [](GObject*, GAsyncResult*, gpointer ended) {
            *static_cast<bool*>(ended) = true;
        }, &ended_);
        if (!pumpUntil([this] { return ended_; }) || !g_subprocess_get_if_exited(process_)) return std::nullopt;
        return g_subprocess_get_exit_status(process_);
    }
    void terminate() {
        if (process_) g_subprocess_send_signal(process_, SIGTERM);
    }
    // Ends the process at once, as a crash or a power cut would, and waits until it is gone.
    void kill() {
        if (!process_) return;
        g_subprocess_force_exit(process_);
        exitStatus();
    }

private:
    GSubprocess* process_ = nullptr;
    bool ended_ = false;
};

}  // namespace tolbin::test
