#include "testkit/Screenshot.h"

#include "testkit/BuildPaths.h"
#include "testkit/GtkTestSupport.h"

#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

// Last: the X11 headers define macros (None) that clash with names in other headers.
#include <gdk/gdkx.h>

namespace testkit {

Rgb pixelAt(const std::filesystem::path& png, int x, int y) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    Rgb result{-1, -1, -1};
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && x >= 0 && y >= 0 &&
        x < cairo_image_surface_get_width(surface) && y < cairo_image_surface_get_height(surface)) {
        const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        const auto value = reinterpret_cast<const std::uint32_t*>(row)[x];
        result = {int(value >> 16 & 0xff), int(value >> 8 & 0xff), int(value & 0xff)};
    }
    cairo_surface_destroy(surface);
    return result;
}

bool screenshot(GtkWidget* toplevel, const std::filesystem::path& png) {
    // import would wait for a click on some window without the id of a mapped one.
    if (!gtk_widget_get_mapped(toplevel)) return false;
    const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(toplevel));
    const std::string command = "import -window " + std::to_string(xid) + " '" + png.string() + "'";
    return std::system(command.c_str()) == 0;
}

bool pumpUntilShotShows(GtkWidget* toplevel, const std::filesystem::path& png, int x, int y,
                        const std::function<bool(Rgb)>& wanted) {
    auto nextShot = std::chrono::steady_clock::now();
    bool shown = false;
    return tolbin::test::pumpUntil([&] {
        if (shown || std::chrono::steady_clock::now() < nextShot) return shown;
        nextShot = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        shown = screenshot(toplevel, png) && wanted(pixelAt(png, x, y));
        return shown;
    });
}

std::filesystem::path artefactsFolder() {
    const auto folder = testkit::paths::builtBundle().parent_path() / "artefacts";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace testkit
