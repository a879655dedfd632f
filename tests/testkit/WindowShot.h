#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>

namespace tolbin::test {

struct Rgb {
    int r, g, b;
};

// The pixel of a PNG file; -1s when the file cannot be read or has no such pixel.
Rgb pixelAt(const std::filesystem::path& png, int x, int y);

// The window as the X server shows it, written by ImageMagick's import; false while the
// window is not on screen.
bool screenshot(GtkWidget* toplevel, const std::filesystem::path& png);

// A file in the build folder's artefacts (beside its bundle), kept for a look at the screen
// wherever the test runs from.
std::filesystem::path artefact(const std::string& name);

// Pumps the main loop, photographing the window into png about once a second, until a shot
// shows what looks() wants (true) or the generous deadline passes (false). A shot blocks the
// main loop, which must stay free for the toolkit to draw, so shots are not taken back to back.
bool pumpUntilShown(GtkWidget* toplevel, const std::filesystem::path& png,
                    const std::function<bool(const std::filesystem::path& png)>& looks);

}  // namespace tolbin::test
