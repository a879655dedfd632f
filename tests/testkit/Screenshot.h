#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>

namespace testkit {

struct Rgb {
    int r, g, b;
};

// A pixel of a PNG file; -1s when the file or the point is not there.
Rgb pixelAt(const std::filesystem::path& png, int x, int y);

// The window as the X server shows it, written by ImageMagick's import; false while the
// window is not on screen.
bool screenshot(GtkWidget* toplevel, const std::filesystem::path& png);

// Pumps the main loop until a shot of the window shows a pixel that passes the test. A shot
// blocks the main loop, which must stay free to receive the page's frames, so shots are taken
// at most once a second. False after the pump's deadline; the last shot stays in `png`.
bool pumpUntilShotShows(GtkWidget* toplevel, const std::filesystem::path& png, int x, int y,
                        const std::function<bool(Rgb)>& wanted);

// Where the tests' screenshots are kept for a look: beside the bundle in the build folder.
std::filesystem::path artefactsFolder();

}  // namespace testkit
