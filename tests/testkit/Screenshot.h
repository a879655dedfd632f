#pragma once

#include <gtest/gtest.h>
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
// at most once a second. The window is drawn anew after each shot that misses: when shots take
// longer than their pace, the loop turns once a shot, and that turn goes to sources of default
// priority, never to the redraw at idle priority, so a state made after the first shot would
// never reach the window. After the pump's deadline, a failure that names the last shot, which
// stays in `png`, and the pixel it showed.
testing::AssertionResult pumpUntilShotShows(GtkWidget* toplevel, const std::filesystem::path& png, int x, int y,
                                            const std::function<bool(Rgb)>& wanted);

// Where the running case keeps its screenshots: a folder of its own for each case and each run
// (build/artefacts/<Suite.Case>/<run>/), so that a later run never overwrites a failing one's.
std::filesystem::path artefactsFolder();

// Names the shot folder of each failing case, so that every failure points at what it saw.
testing::TestEventListener* newArtefactsReporter();

}  // namespace testkit
