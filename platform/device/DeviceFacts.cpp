/*
 * Reads facts about the machine from the system on every call, caching nothing. The model is the
 * DMI product name, falling back to uname's machine field, and the version is uname's release. The
 * user-given name comes from /etc/machine-info, falling back to gethostname. The screen scale asks
 * GDK's primary monitor, or else its first monitor, unless a test override is set. That override
 * lives in a two-level optional guarded by a mutex: the outer level says an override is in force,
 * the inner level whether there is a screen.
 */
#include "platform/device/DeviceFacts.h"

#include <gtk/gtk.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace platform::device::DeviceFacts {
namespace {

// A missing or unreadable file leaves the line empty, which model() takes as having no product
// name.
std::string firstLineOf(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string textOfFile(const char* path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

utsname systemName() {
    utsname name{};
    // On failure the returned struct is all zeros, so its machine and release fields read as empty
    // strings.
    if (uname(&name) != 0) return utsname{};
    return name;
}

// Without an override the display is asked; an override may say "no screen".
std::mutex scaleLock;
std::optional<std::optional<double>> scaleOverride;

double displayScale() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return 1;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // When no monitor is marked primary, the monitor at index 0 is used instead.
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return 1;
    return gdk_monitor_get_scale_factor(monitor);
}

}  // namespace

std::string model() {
    std::string product = firstLineOf("/sys/devices/virtual/dmi/id/product_name");
    if (!product.empty()) return product;
    return systemName().machine;
}

std::string systemVersion() {
    return systemName().release;
}

std::string prettyHostname(const std::string& machineInfo) {
    std::istringstream lines(machineInfo);
    std::string line;
    const std::string key = "PRETTY_HOSTNAME=";
    while (std::getline(lines, line)) {
        // rfind with position 0 matches only lines that begin with the key.
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        // Strips one matching pair of quotes: 'a b' becomes a b. A mismatched pair, as in "x', is
        // kept as written.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // The first matching line wins, and any later ones are ignored.
        return value;
    }
    return "";
}

std::string userGivenName() {
    std::string pretty = prettyHostname(textOfFile("/etc/machine-info"));
    if (!pretty.empty()) return pretty;
    char host[256] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so the name stays terminated
    // even when it is truncated.
    if (gethostname(host, sizeof host - 1) != 0) return "";
    return host;
}

std::optional<double> screenScale() {
    {
        std::lock_guard lock(scaleLock);
        // The lock is released before GDK is asked, so the display query never runs under the
        // mutex.
        if (scaleOverride) return *scaleOverride;
    }
    return displayScale();
}

void overrideScreenScale(std::optional<double> scale) {
    std::lock_guard lock(scaleLock);
    scaleOverride = scale;
}

void resetScreenScale() {
    std::lock_guard lock(scaleLock);
    scaleOverride.reset();
}

}  // namespace platform::device::DeviceFacts
