// What the bounds on script arguments cost and save: a small write to the user defaults beside
// an application store filled to its bound and beside an unbounded one, an arc of 2^31 radians
// through the path rasteriser against cairo drawing the raw angles, and an alert of a mebibyte
// of text as the platform shows it against a message dialog holding all of it. See README.md.
#include "Timing.h"
#include "canvas/Canvas/GraphicsContext.h"
#include "canvas/Canvas/Path.h"
#include "core/cache/StorageQuota.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/io/Files.h"
#include "platform/io/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GtkBackend.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/ScratchFolder.h"

#include <cairo.h>
#include <nlohmann/json.hpp>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The median time of a small item written into a store that holds about `stored` bytes of one
// application's items in 64 KiB texts, the bound checked first as the canvas checks it.
double smallWrite(const fs::path& folder, std::size_t stored, int rounds) {
    const fs::path file = folder / (std::to_string(stored) + ".json");
    // Written as the defaults write their file, in one go: item by item would save it each time.
    nlohmann::json items = nlohmann::json::object();
    const std::string chunk(64 * 1024, 'x');
    for (std::size_t i = 0; (i + 1) * chunk.size() <= stored; ++i) {
        items[AppDefaultsKey::canvasStorage("bench", "item" + std::to_string(i))] = chunk;
    }
    platform::Files::writeAtomic(file, items.dump(2));
    platform::UserDefaults defaults(file);
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        times.push_back(seconds([&] {
            StorageQuota("bench", defaults).allows(0, 16);
            defaults.setString(AppDefaultsKey::canvasStorage("bench", "score"), "42");
        }));
    }
    return median(times);
}

// The median time of stroking an arc from 0 to `angle` radians on a 320 x 480 surface, through
// the path rasteriser or as cairo draws the raw angles.
double strokedArc(double angle, bool throughPath, int rounds) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 480);
    cairo_t* cr = cairo_create(surface);
    GraphicsContext context(cr);
    Path path;
    path.addArc({50, 50}, 10, 0, float(angle), false);
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        times.push_back(seconds([&] {
            if (throughPath) {
                context.beginPath();
                context.addPath(path);
                context.strokePath();
            } else {
                cairo_new_path(cr);
                cairo_arc(cr, 50, 50, 10, 0, angle);
                cairo_stroke(cr);
            }
        }));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return median(times);
}

// Seconds until show() returned and until the dialog was laid out on the screen, and its height.
struct Shown {
    double call = 0;
    double onScreen = 0;
    int height = 0;
};

Shown platformAlert(const std::string& text) {
    Shown shown;
    std::shared_ptr<platform::ui::AlertView> alert;
    shown.onScreen = seconds([&] {
        shown.call = seconds([&] {
            alert = platform::ui::AlertView::create("Long", text, nullptr, "OK");
            alert->show();
        });
        tolbin::test::fitOf(GTK_WINDOW(tolbin::test::shownDialog()));
    });
    shown.height = gtk_widget_get_allocated_height(GTK_WIDGET(tolbin::test::shownDialog()));
    alert->dismissWithClickedButtonIndex(0);
    return shown;
}

Shown wholeTextDialog(const std::string& text) {
    Shown shown;
    GtkWidget* dialog = nullptr;
    shown.onScreen = seconds([&] {
        shown.call = seconds([&] {
            dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "Long");
            gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
            gtk_widget_show(dialog);
        });
        tolbin::test::fitOf(GTK_WINDOW(dialog));
    });
    shown.height = gtk_widget_get_allocated_height(dialog);
    gtk_widget_destroy(dialog);
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const ScratchFolder scratch("tolbin-bench-bounded");
    const fs::path& folder = scratch.path();

    const std::size_t full = StorageQuota::kBytesPerApplication - 64 * 1024;
    std::printf("small write, empty store:                 %9.3f ms\n", 1e3 * smallWrite(folder, 0, rounds));
    std::printf("small write, application at its bound:    %9.3f ms (%zu bytes held)\n",
                1e3 * smallWrite(folder, full, rounds), full);
    std::printf("small write, 63 MB store (no bound):      %9.3f ms\n",
                1e3 * smallWrite(folder, std::size_t(63) * 1024 * 1024, std::min(rounds, 3)));

    constexpr double kTurn = 2 * 3.141592653589793;
    std::printf("arc of 2^31 radians, path rasteriser:     %9.3f ms\n", 1e3 * strokedArc(2147483648.0, true, rounds));
    // cairo's own arc of 2^31 radians did not end within ten minutes: its cost is shown growing
    // with the turns instead.
    for (const int turns : {1, 256, 1024, 4096}) {
        std::printf("arc of %4d turns, cairo's raw angles:    %9.3f ms\n", turns,
                    1e3 * strokedArc(turns * kTurn, false, std::min(rounds, 3)));
    }

    if (!tolbin::test::startGtk()) {
        std::printf("no display: the alert figures need one (xvfb-run)\n");
        return 0;
    }
    std::string text;
    while (text.size() < 1024 * 1024) text += "every word ";
    const Shown bounded = platformAlert(text);
    std::printf("1 MiB alert, platform dialog:  call %.4f s, on screen %.4f s, %d px high\n", bounded.call,
                bounded.onScreen, bounded.height);
    const Shown whole = wholeTextDialog(text);
    std::printf("1 MiB alert, whole text:       call %.4f s, on screen %.4f s, %d px high\n", whole.call, whole.onScreen,
                whole.height);
    return 0;
}
