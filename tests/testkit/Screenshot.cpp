/*
 * Takes screenshots of a GTK toplevel with ImageMagick's import, reads single pixels back from the
 * PNGs through cairo, and pumps the main loop until a shot shows a wanted colour.
 * pumpUntilShotShows takes at most one shot a second through screenshot and pixelAt, and calls
 * paintWindow after each miss so that the next shot sees a full redraw. Shots of a case go under a
 * folder made from the test's name and a run name fixed once per process. A gtest listener prints
 * that folder when a case fails and the folder exists.
 */
#include "testkit/Screenshot.h"

#include "testkit/BuildPaths.h"
#include "testkit/GtkTestSupport.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include <unistd.h>

// Last: the X11 headers define macros (None) that clash with names in other headers.
#include <gdk/gdkx.h>

namespace testkit {

Rgb pixelAt(const std::filesystem::path& png, int x, int y) {
    // A failed load still returns a surface, in an error status, so the destroy below runs on
    // every path.
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    // Stays -1s when the load failed or the point lies outside the image.
    Rgb result{-1, -1, -1};
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && x >= 0 && y >= 0 &&
        x < cairo_image_surface_get_width(surface) && y < cairo_image_surface_get_height(surface)) {
        // Rows are stride bytes apart, which can be more than width times four, so the row start
        // uses the stride.
        const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        // In the ARGB32 and RGB24 formats each pixel is one native-endian 32-bit word. Red, green
        // and blue are bits 16-23, 8-15 and 0-7, and alpha, if present, is dropped.
        const auto value = reinterpret_cast<const std::uint32_t*>(row)[x];
        result = {int(value >> 16 & 0xff), int(value >> 8 & 0xff), int(value & 0xff)};
    }
    cairo_surface_destroy(surface);
    return result;
}

bool screenshot(GtkWidget* toplevel, const std::filesystem::path& png) {
    // import would wait for a click on some window without the id of a mapped one.
    if (!gtk_widget_get_mapped(toplevel)) return false;
    // import grabs what the X server shows for this XID, so drawing not yet sent to the server is
    // missing from the shot.
    const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(toplevel));
    const std::string command = "import -window " + std::to_string(xid) + " '" + png.string() + "'";
    // True only when the command exits with status 0; a missing import or a failed grab gives
    // false.
    return std::system(command.c_str()) == 0;
}

namespace {

// Draws the whole window now and waits until the display server holds the drawing.
void paintWindow(GtkWidget* toplevel) {
    GdkWindow* surface = gtk_widget_get_window(toplevel);
    if (!surface) return;
    GdkFrameClock* clock = gdk_window_get_frame_clock(surface);
    bool painted = false;
    // The flag lives in this stack frame, so the handler is disconnected before the function
    // returns.
    const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer flag) {
                                                *static_cast<bool*>(flag) = true;
                                            }),
                                            &painted);
    // Invalidating the whole toplevel makes the next frame repaint everything, and after-paint
    // then fires.
    gtk_widget_queue_draw(toplevel);
    tolbin::test::pumpUntil([&] { return painted; });
    g_signal_handler_disconnect(clock, handler);
    // Waits until the X server has handled every request sent so far, so a shot taken next sees
    // the drawing.
    gdk_display_sync(gtk_widget_get_display(toplevel));
}

}  // namespace

testing::AssertionResult pumpUntilShotShows(GtkWidget* toplevel, const std::filesystem::path& png, int x, int y,
                                            const std::function<bool(Rgb)>& wanted) {
    // nextShot starts at now, so the first turn of the pump takes a shot at once.
    auto nextShot = std::chrono::steady_clock::now();
    bool shown = false;
    const bool done = tolbin::test::pumpUntil([&] {
        // Between shots the callback only reports, leaving the loop free to turn; once shown is
        // true it stays true.
        if (shown || std::chrono::steady_clock::now() < nextShot) return shown;
        nextShot = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        shown = screenshot(toplevel, png) && wanted(pixelAt(png, x, y));
        if (!shown) paintWindow(toplevel);
        return shown;
    });
    if (done) return testing::AssertionSuccess();
    // Read again from the last shot left in png. -1s mean that no readable shot was written, as
    // when the window never mapped.
    const Rgb seen = pixelAt(png, x, y);
    return testing::AssertionFailure() << "the last shot " << png << " shows (" << seen.r << ", " << seen.g << ", "
                                       << seen.b << ") at (" << x << ", " << y << ")";
}

namespace {

// One name for every shot folder of this process: the time it started and its process id.
std::string runName() {
    // The static is initialised once, so every folder of the process shares one name: a local
    // YYYYmmdd-HHMMSS stamp, a dash and the process id.
    static const std::string name = [] {
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
        return std::string(stamp) + "-" + std::to_string(getpid());
    }();
    return name;
}

// A case's shot folder in this run; a parameterised name's slashes would make folders.
std::filesystem::path folderOf(const testing::TestInfo* info) {
    // A null info, as outside any running case, maps to the fixed folder outside-a-case.
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-a-case";
    // For example, Inst/Suite.Case/0 becomes Inst_Suite.Case_0.
    std::replace(name.begin(), name.end(), '/', '_');
    return testkit::paths::builtBundle().parent_path() / "artefacts" / name / runName();
}

class ArtefactsReporter : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& info) override {
        const auto folder = folderOf(&info);
        // Only a failing case whose folder artefactsFolder actually made gets a line; passing
        // cases and cases that took no shots stay silent.
        if (info.result()->Failed() && std::filesystem::exists(folder)) {
            std::cout << "[  SHOTS   ] " << info.test_suite_name() << "." << info.name() << " kept what it saw in "
                      << folder.string() << std::endl;
        }
    }
};

}  // namespace

std::filesystem::path artefactsFolder() {
    const auto folder = folderOf(testing::UnitTest::GetInstance()->current_test_info());
    // Creating a folder that already exists is not an error, so repeated calls in one case return
    // the same folder.
    std::filesystem::create_directories(folder);
    return folder;
}

// Returned raw; gtest's listener list takes ownership of it once it is appended.
testing::TestEventListener* newArtefactsReporter() { return new ArtefactsReporter; }

}  // namespace testkit
