// What a canvas script can make one call cost: canvases of the largest sizes a script can ask
// for, switches between a large canvas and a small one, and paths whose curves cairo turns into
// many pieces. Each case runs in a process of its own, so that its memory is its own. See
// README.md.
#include "Timing.h"
#include "canvas/Canvas/CanvasClasses.h"
#include "canvas/Canvas/CanvasPath.h"
#include "canvas/Canvas/GraphicsContext.h"
#include "canvas/Canvas/Path.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"
#include "platform/gl/Context.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

// One step of a case: a script whose time is measured, run `rounds` times (the median shown).
struct Step {
    std::string label;
    std::string script;
    int rounds = 1;
};

// A case's setup runs first, untimed, in the same script context as its steps, so the variables it
// declares (c, and s when switching) are the ones the steps use; the steps then run in order, each
// on what the earlier ones left.
struct Case {
    std::string name;
    std::string setup;  // not timed
    std::vector<Step> steps;
};

// Curves from point to point across a 200 x 200 canvas; `reach` places the control points.
std::string curvesScript(int count, const std::string& controls) {
    // Curve i ends at ((i * 37) % 200, (i * 53) % 200), so i = 3 ends at (111, 159); the text in
    // `controls` is pasted in as the first four arguments, so it may use that curve's x and y.
    return "c.beginPath(); c.moveTo(100, 100); for (var i = 0; i < " + std::to_string(count) +
           "; ++i) { var x = (i * 37) % 200, y = (i * 53) % 200; c.bezierCurveTo(" + controls + ", x, y); }";
}

// A closed outline of `count` smooth curves around the middle of a 320 x 480 canvas.
std::string outlineScript(int count) {
    // Point k of n lies at angle 2πk/n on radius r around (160, 240); curve i ends on radius 110 +
    // 30 sin(0.7 i), with control points a third and two thirds of the way along, 15 outside and
    // 15 inside that radius.
    return "c.beginPath(); var n = " + std::to_string(count) +
           ", at = function (k, r) { var a = 2 * Math.PI * k / n; return [160 + r * Math.cos(a), "
           "240 + r * Math.sin(a)]; }; var p = at(0, 120); c.moveTo(p[0], p[1]); for (var i = 0; i < n; ++i) { "
           "var r = 110 + 30 * Math.sin(i * 0.7), q = at(i + 1, r), c1 = at(i + 0.33, r + 15), c2 = at(i + 0.66, r - 15); "
           "c.bezierCurveTo(c1[0], c1[1], c2[0], c2[1], q[0], q[1]); } c.closePath();";
}

// A one-pixel read of the canvas; the steps labelled flush time it after the drawing before them.
const std::string kReadBack = "c.getImageData(0, 0, 1, 1)";

std::vector<Case> cases() {
    // Every script names its canvas `c`, so the setups below all start from this text.
    const std::string offScreen = "var c = new _native.Canvas(); ";
    const std::string small = offScreen + "c.width = 200; c.height = 200; c.lineWidth = 1; ";
    const auto sized = [&](int side) {
        return offScreen + "c.width = " + std::to_string(side) + "; c.height = " + std::to_string(side) + "; ";
    };
    // The setup draws once on the large canvas and makes the 32 x 32 one; each round then draws on
    // the small canvas and back on the large, and the nine rounds give the median.
    const auto switching = [&](int side) {
        return Case{"switch between " + std::to_string(side) + " x " + std::to_string(side) + " and 32 x 32",
                    sized(side) + "var s = new _native.Canvas(); s.width = 32; s.height = 32; c.fillRect(0, 0, 1, 1);",
                    {{"two switches (fillRect on each)", "s.fillRect(0, 0, 1, 1); c.fillRect(0, 0, 1, 1)", 9}}};
    };
    const auto strokedCurves = [&](const std::string& name, int count, const std::string& controls) {
        return Case{name, small + curvesScript(count, controls), {{"stroke", "c.stroke()"}, {"flush", kReadBack}}};
    };
    return {
        {"off-screen canvas asked 1e9 x 1e9",
         offScreen,
         {{"size", "c.width = 1e9; c.height = 1e9"},
          {"fillRect", "c.fillStyle = 'red'; c.fillRect(0, 0, 100, 100)"},
          {"read back", kReadBack}}},
        {"screen canvas asked 1e9 x 1e9",
         "var c = new _native.ScreenCanvas();",
         {{"size", "c.width = 1e9; c.height = 1e9"},
          {"fillRect", "c.fillStyle = 'red'; c.fillRect(0, 0, 100, 100)"},
          {"present", "c.present()"},
          {"read back", kReadBack}}},
        {"screen canvas asked 1e9 x 1e9, a path over all of it",
         "var c = new _native.ScreenCanvas(); c.width = 1e9; c.height = 1e9;",
         {{"fill", "c.beginPath(); c.rect(0, 0, c.width, c.height); c.fill()"}, {"present", "c.present()"}}},
        {"16384 x 16384 canvas, one small filled path",
         sized(16384),
         {{"fill", "c.beginPath(); c.rect(10, 10, 20, 20); c.fill()"}, {"flush", kReadBack}}},
        {"4096 x 4096 canvas, one small filled path",
         sized(4096),
         {{"fill", "c.beginPath(); c.rect(10, 10, 20, 20); c.fill()"},
          {"flush", kReadBack},
          {"fill and flush again", "c.fill(); " + kReadBack, 9}}},
        {"4096 x 4096 canvas, a path over all of it",
         sized(4096),
         {{"fill", "c.beginPath(); c.rect(0, 0, 4096, 4096); c.fill()"}, {"flush", kReadBack}}},
        switching(8192),
        switching(4096),
        switching(1024),
        strokedCurves("8192 curves, control points at 1e5, 200 x 200", 8192, "1e5, -1e5, -1e5, 1e5"),
        strokedCurves("8192 curves, control points at 1e6", 8192, "1e6, -1e6, -1e6, 1e6"),
        strokedCurves("8192 curves, control points at 1e8", 8192, "1e8, -1e8, -1e8, 1e8"),
        strokedCurves("8192 crossing curves, control points 50 away", 8192, "x + 50, y - 50, x - 50, y + 50"),
        strokedCurves("500 crossing curves, control points 50 away", 500, "x + 50, y - 50, x - 50, y + 50"),
        {"8192 lines across 200 x 200, stroked",
         small + "c.beginPath(); c.moveTo(0, 0); for (var i = 0; i < 8191; ++i) c.lineTo((i * 37) % 200, i % 2 ? 0 : 200);",
         {{"stroke", "c.stroke()"}, {"flush", kReadBack}}},
        {"a curve stroked 1e12 wide",
         small + "c.beginPath(); c.moveTo(10, 10); c.bezierCurveTo(50, 150, 150, 50, 190, 190); c.lineWidth = 1e12;",
         {{"stroke", "c.stroke()"}, {"flush", kReadBack}}},
        {"an outline of 300 curves on 320 x 480, filled and stroked",
         offScreen + "c.width = 320; c.height = 480; c.strokeStyle = 'blue'; c.lineWidth = 3; " + outlineScript(300),
         {{"fill, stroke and flush", "c.fill(); c.stroke(); " + kReadBack, 9}}},
    };
}

// The process's resident memory now and at its peak, in MB.
std::pair<double, double> memoryMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    double now = 0, peak = 0;
    while (std::getline(status, line)) {
        // The number after the field name is in kB, and atof skips the spaces before it: "VmRSS:
        // 204800 kB" gives 200 MB; a field that is absent leaves 0.
        if (line.rfind("VmRSS:", 0) == 0) now = std::atof(line.c_str() + 6) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) / 1024;
    }
    return {now, peak};
}

// Only the evaluation is timed, not the making or release of the script text; a script that throws
// still returns its time, after the exception is printed.
double secondsOf(JSContextRef ctx, const std::string& script) {
    JSStringRef text = makeScriptString(script);
    JSValueRef exception = nullptr;
    const auto start = std::chrono::steady_clock::now();
    JSEvaluateScript(ctx, text, nullptr, nullptr, 0, &exception);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    JSStringRelease(text);
    if (exception) std::printf("  (threw: %s)\n", JSValueToNSString(ctx, exception).value_or("?").c_str());
    return seconds;
}

void runCase(const Case& c) {
    // The screen canvas fits the application frame: the window less its status bar.
    platform::ui::Window window("canvas bounds", 320, 480 + platform::ui::Window::kStatusBarHeight);
    window.show();
    const auto host = VividCanvas::initWithView(nullptr, {0, 0, 320, 480});
    // Taken after the canvas host exists, so the memory reported covers the setup and the steps,
    // not the host; the peak is the whole process's, not relative to this.
    const double before = memoryMB().first;
    secondsOf(host->ctx(), c.setup);
    std::printf("%s\n", c.name.c_str());
    for (const Step& step : c.steps) {
        std::vector<double> times;
        // Each round is timed alone and the median is printed, so one slow round does not set the
        // figure.
        for (int round = 0; round < step.rounds; ++round) times.push_back(secondsOf(host->ctx(), step.script));
        std::printf("  %-34s %10.1f ms\n", step.label.c_str(), 1e3 * median(times));
    }
    const auto [now, peak] = memoryMB();
    std::printf("  %-34s %10.0f MB more (peak %.0f MB, process)\n", "memory after", now - before, peak);
}

// The slowest paths of a kind that the rasteriser's bound on work still lets through: for each
// kind, the most segments (at most a path's 8,192) whose fill or stroke stays within the bound,
// and what cairo takes to draw them.
struct PathKind {
    std::string name;
    int side;  // of the square surface
    // The line width set on the context before any work is counted, for strokes and fills alike.
    double lineWidth;
    bool stroked;
    // Builds a path of `count` segments for a surface `side` pixels square; called again for each
    // count the search tries.
    std::function<Path(int count, int side)> make;
};

std::vector<PathKind> pathKinds() {
    const auto crossing = [](double reach) {
        return [reach](int count, int side) {
            Path path;
            path.moveTo({float(side / 2), float(side / 2)});
            for (int i = 0; i < count; ++i) {
                // The multipliers 37 and 53 scatter the end points over the surface; every curve's
                // control points lie `reach` away from its end, on opposite diagonals.
                const float x = float(i * 37 % side), y = float(i * 53 % side), r = float(reach);
                path.addBezierCurveTo({x + r, y - r}, {x - r, y + r}, {x, y});
            }
            return path;
        };
    };
    const auto across = [](int count, int side) {
        Path path;
        path.moveTo({0, 0});
        // Each segment goes to the top or bottom edge in turn, so every one crosses the whole
        // surface.
        for (int i = 1; i <= count; ++i) path.addLineTo({float(i * 37 % side), i % 2 ? 0.0f : float(side)});
        return path;
    };
    const auto circles = [](int count, int side) {
        Path path;
        for (int i = 0; i < count; ++i) {
            // Each circle begins with a move to the point where its arc starts, at angle 0 on
            // radius 20.
            path.moveTo({float(i * 37 % side + 20), float(i * 53 % side)});
            path.addArc({float(i * 37 % side), float(i * 53 % side)}, 20, 0, float(2 * std::numbers::pi), false);
        }
        return path;
    };
    const auto far = [](int count, int side) {
        Path path;
        path.moveTo({float(side / 2), float(side / 2)});
        for (int i = 0; i < count; ++i)
            path.addBezierCurveTo({1e5f, -1e5f}, {-1e5f, 1e5f}, {float(i * 37 % side), float(i * 53 % side)});
        return path;
    };
    return {
        {"crossing curves, control points 50 away, stroked, 200 x 200", 200, 1, true, crossing(50)},
        {"crossing curves, control points 50 away, filled, 200 x 200", 200, 1, false, crossing(50)},
        {"crossing curves, control points 200 away, stroked, 1024 x 1024", 1024, 1, true, crossing(200)},
        {"crossing curves stroked 40 wide, 200 x 200", 200, 40, true, crossing(50)},
        {"lines across, stroked, 200 x 200", 200, 1, true, across},
        {"lines across, filled, 200 x 200", 200, 1, false, across},
        {"lines across, stroked, 64 x 64", 64, 1, true, across},
        {"lines across, stroked, 2048 x 2048", 2048, 1, true, across},
        {"crossing curves, control points 1000 away, stroked, 2048 x 2048", 2048, 1, true, crossing(1000)},
        {"lines across, filled, 2048 x 2048", 2048, 1, false, across},
        {"circles of radius 20, stroked 8 wide, 1024 x 1024", 1024, 8, true, circles},
        {"curves with control points at 1e5, stroked, 200 x 200", 200, 1, true, far},
    };
}

void worstPathsWithinTheBound() {
    std::printf("the slowest paths within the bound (%.0f)\n", CanvasPath::kMaxWork);
    for (const PathKind& kind : pathKinds()) {
        // A fresh surface for each kind, so no kind draws over what another left.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kind.side, kind.side);
        cairo_t* cr = cairo_create(surface);
        // The surface's pages are touched once beforehand, as a canvas's bitmap is after its first
        // drawings: what is measured is cairo's own work.
        cairo_paint(cr);
        GraphicsContext context(cr);
        context.setLineWidth(float(kind.lineWidth));
        const auto work = [&](int count) {
            const Path path = kind.make(count, kind.side);
            // The path is built anew for every count, and only the estimate of the work is taken,
            // without drawing.
            return (kind.stroked ? context.strokeWork(path) : context.fillWork(path)).total();
        };
        // The work grows with the count: the largest count within the bound, by halving.
        int low = 0;
        int high = int(Path::kMaxSegments) - 1;
        while (low < high) {
            // Rounding up makes middle greater than low, so `low = middle` always moves and the
            // loop ends: from 0 and 8191 the first middle is 4096. If even one segment is over the
            // bound, low stays 0.
            const int middle = (low + high + 1) / 2;
            if (work(middle) <= CanvasPath::kMaxWork) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        // The path is built before the clock starts; the timing covers adding it, drawing it and
        // flushing the surface.
        const Path path = kind.make(low, kind.side);
        const auto start = std::chrono::steady_clock::now();
        context.beginPath();
        context.addPath(path);
        kind.stroked ? context.strokePath() : context.fillPath();
        cairo_surface_flush(surface);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The work is taken again for the count found, to print beside its time.
        std::printf("  %-62s %5d segments, work %8.0f: %8.1f ms\n", kind.name.c_str(), low, work(low), 1e3 * seconds);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering sends each line out as it is printed, so when stdout is a pipe the children's
    // lines and this process's stay in order.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<Case> all = cases();
    // A child runs the one case its index names: `at` throws for an index past the end, and an
    // index that is not a number reads as 0.
    if (argc > 2 && std::string(argv[1]) == "--case") {
        platform::RunLoop::bindMainThread();
        if (!gtk_init_check(&argc, &argv) || !platform::gl::Context::shared().valid()) {
            std::fprintf(stderr, "canvas_bounds needs a display and OpenGL ES 1.1 on EGL (xvfb-run -a)\n");
            return 1;
        }
        platform::ui::setBackend(platform::ui::Backend::Gtk);
        // The script classes must be registered before any setup makes a canvas.
        registerCanvasClasses();
        runCase(all.at(std::size_t(std::atoi(argv[2]))));
        return 0;
    }
    // The path survey draws on cairo image surfaces alone, so it runs without GTK or OpenGL being
    // set up.
    if (argc > 1 && std::string(argv[1]) == "--paths") {
        worstPathsWithinTheBound();
        return 0;
    }
    // The program runs itself again for each case, through the path of its own executable.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string child = "'" + self + "' --case " + std::to_string(i);
        // Any nonzero status, a crash of the child among them, is reported as a failed case, and
        // the next case still runs.
        if (std::system(child.c_str()) != 0) std::printf("%s: the case failed\n", all[i].name.c_str());
    }
    return 0;
}
