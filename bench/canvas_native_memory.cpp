// What native memory canvas scripts make the process hold, and how long the calls take: patterns
// of a 2048 x 2048 image that the script does not keep (at once, and one a frame), long font
// texts, and a 16384 x 16384 image shipped with the application. See README.md.
#include "Quantile.h"
#include "canvas/Canvas/CanvasClasses.h"
#include "canvas/Graphics/GraphicsClasses.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"
#include "core/app/VantoroDelegate.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Window.h"
#include "testkit/ApplicationScreen.h"
#include "testkit/BuildPaths.h"
#include "testkit/LargePicture.h"
#include "testkit/TempDocuments.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Resident and peak resident memory of the process, in MB.
double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024;
    }
    return 0;
}
double residentMegabytes() { return statusMegabytes("VmRSS:"); }
double peakMegabytes() { return statusMegabytes("VmHWM:"); }
// The peak starts again from what is resident now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class Game {
public:
    explicit Game(VividCanvas& host) : host_(host) {}

    std::string run(const std::string& script) {
        JSStringRef text = makeScriptString(script);
        JSValueRef exception = nullptr;
        const JSValueRef value = JSEvaluateScript(host_.ctx(), text, nullptr, nullptr, 0, &exception);
        JSStringRelease(text);
        if (exception) VividCanvas::logException(exception, host_.ctx());
        return JSValueToNSString(host_.ctx(), exception ? exception : value).value_or("?");
    }

    // Runs the script `count` times (its `i` the run's number), each as one turn of the script;
    // between turns the main loop runs when `turns` says so, as between a game's frames.
    std::vector<double> times(int count, const std::string& script, bool turns = false,
                              const std::function<bool()>& stop = {}) {
        std::vector<double> result;
        for (int i = 0; i < count && !(stop && stop()); ++i) {
            const auto start = std::chrono::steady_clock::now();
            run("var i = " + std::to_string(i) + "; " + script);
            result.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (turns) platform::RunLoop::pump(0);
        }
        return result;
    }

private:
    VividCanvas& host_;
};

// What one measurement left: its calls' median time, what the process held more after it than
// before it, and its peak above the start.
void report(const char* what, const std::vector<double>& times, double before) {
    std::printf("%-44s %5zu calls, median %9.3f ms, max %9.3f ms; held +%7.1f MB, peak +%7.1f MB\n", what,
                times.size(), 1e3 * quantile(times, 0.5), 1e3 * *std::max_element(times.begin(), times.end()),
                residentMegabytes() - before, peakMegabytes() - before);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3600;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    platform::RunLoop::bindMainThread();
    registerGraphicsClasses();
    registerCanvasClasses();
    testkit::TempDocuments documents;
    platform::Bundle::setMainResources(testkit::paths::builtBundle());
    VantoroDelegate delegate;
    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<VantoroViewController> controller;
    const auto appDirectory = documents.documents() / "A" / "R";
    testkit::showApplicationScreen(appDirectory, window, controller);
    const testkit::Rgba orange{230, 120, 30, 255};
    std::printf("writing the pictures...\n");
    if (!testkit::writeLargePng(appDirectory / "big.png", 2048, 2048, orange) ||
        !testkit::writeLargePng(appDirectory / "huge.png", 16384, 16384, orange)) {
        std::printf("cannot write the pictures\n");
        return 1;
    }

    const auto host = VividCanvas::initWithView(nullptr, {0, 0, 320, 480});
    Game game(*host);
    game.run("var c = new _native.Canvas(); c.width = 256; c.height = 256;");

    double before = residentMegabytes();
    resetPeak();
    report("new Texture, 2048 x 2048 image", game.times(1, "var big = { data: new _native.Texture('big.png') };"),
           before);

    before = residentMegabytes();
    resetPeak();
    report("createPattern of it, none kept", game.times(100, "c.createPattern(big, 'repeat');"), before);
    platform::RunLoop::pump(0);
    std::printf("%-44s held +%7.1f MB\n", "  after the main loop's turn", residentMegabytes() - before);

    // A pattern a frame until a minute at 60 frames a second, or until 4 GB more are held.
    before = residentMegabytes();
    resetPeak();
    const auto frameTimes =
        game.times(frames, "c.fillStyle = c.createPattern(big, 'repeat'); c.fillRect(0, 0, 256, 256); c.getImageData(0, 0, 1, 1);",
                   true, [&] { return residentMegabytes() - before > 4096; });
    report("a pattern a frame, filled", frameTimes, before);

    before = residentMegabytes();
    resetPeak();
    game.run("var oneMebibyte = 'x'; while (oneMebibyte.length < 1048576) oneMebibyte += oneMebibyte;");
    report("c.font = '10px ' + i + oneMebibyte", game.times(900, "c.font = '10px ' + i + oneMebibyte;"), before);
    game.run("delete oneMebibyte;");

    before = residentMegabytes();
    resetPeak();
    report("new Texture, 16384 x 16384 image",
           game.times(1, "var huge = { data: new _native.Texture('huge.png', function (w, h) { hugeSize = w + ' x ' + h; }) };"),
           before);
    std::printf("%-44s %s\n", "  its size as the callback heard it", game.run("hugeSize").c_str());
    before = residentMegabytes();
    resetPeak();
    report("first drawImage of it", game.times(1, "c.drawImage(huge, 0, 0); c.getImageData(0, 0, 1, 1);"), before);
    return 0;
}
