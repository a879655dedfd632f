// What native memory canvas scripts make the process hold, and how long the calls take: patterns
// of a 2048 x 2048 image that the script does not keep (at once, and one a frame), long font
// texts, a 16384 x 16384 image shipped with the application, and one a frame of what a game
// makes and drops (a bitmap font, a canvas of the largest size), texts at the largest font size,
// the first draws of an 8192 x 8192 picture and long bitmap-font texts. See README.md.
#include "Quantile.h"
#include "canvas/Canvas/CanvasClasses.h"
#include "canvas/Canvas/CanvasStorage.h"
#include "canvas/Graphics/GraphicsClasses.h"
#include "canvas/Graphics/Texture.h"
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
#include "testkit/PngPicture.h"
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

// A bitmap font of 4096 x 256 pixels: 95 glyphs 40 pixels wide over a marker row.
bool writeBitmapFont(const std::filesystem::path& png) {
    return testkit::writePngPicture(png, 4096, 256, [](int x, int y) -> testkit::Rgba {
        if (y == 255) return x % 41 == 40 ? testkit::kNothing : testkit::kRedPixel;
        return (x + y) % 7 == 0 ? testkit::kGreenPixel : testkit::kNothing;
    });
}

// What a game makes and drops every frame, each kind alone, with a turn of the main loop between
// frames; a kind stops early once 2 GB more are held. "After" is after two seconds of idle turns.
void perFrameSteps(Game& game, int frames) {
    struct Step {
        const char* what;
        const char* script;
    };
    const Step steps[] = {
        {"new Font a frame, none kept", "new _native.Font('font.png');"},
        {"a 2048 x 2048 canvas a frame, none kept",
         "var o = new _native.Canvas(); o.width = 2048; o.height = 2048; o.fillRect(0, 0, 10, 10); "
         "o.getImageData(0, 0, 1, 1);"},
        {"fillText a new text at 1000px on 2048 x 2048",
         "t.fillText('text ' + i, 0, 1000); if (i % 10 == 0) t.getImageData(0, 0, 1, 1);"},
    };
    game.run("var t = new _native.Canvas(); t.width = 2048; t.height = 2048; t.font = '1000px sans-serif';");
    for (const Step& step : steps) {
        const double before = residentMegabytes();
        resetPeak();
        report(step.what, game.times(frames, step.script, true, [&] { return residentMegabytes() - before > 2048; }),
               before);
        const auto idleUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < idleUntil) platform::RunLoop::pump(0.05);
        std::printf("%-44s held +%7.1f MB; canvas storage %.1f MB, %ld collections for it so far\n",
                    "  after 2 s idle", residentMegabytes() - before, double(CanvasStorage::heldBytes()) / (1 << 20),
                    CanvasStorage::collections());
    }
}

// The first draws of an 8192 x 8192 picture, and of long bitmap-font texts.
void firstDrawSteps(Game& game, const std::filesystem::path& appDirectory) {
    if (!testkit::writePngPicture(appDirectory / "large.png", 8192, 8192, [](int x, int y) -> testkit::Rgba {
            return {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y), std::uint8_t(128 + (x + y) % 128)};
        })) {
        std::printf("cannot write the 8192 x 8192 picture\n");
        return;
    }
    // Where a first draw's time goes, on a copy of the picture no texture holds yet.
    std::filesystem::copy_file(appDirectory / "large.png", appDirectory / "large-copy.png");
    const auto start = std::chrono::steady_clock::now();
    const platform::ui::PaddedImage decoded = Texture::loadImageFromPath((appDirectory / "large-copy.png").string());
    const auto decodedAt = std::chrono::steady_clock::now();
    const auto uploaded = Texture::initWithWidth(decoded.width, decoded.height, decoded.pixels.data());
    const auto uploadedAt = std::chrono::steady_clock::now();
    std::printf("%-44s decode and premultiply %.0f ms, upload %.0f ms\n", "  8192 x 8192 PNG, its parts",
                1e3 * std::chrono::duration<double>(decodedAt - start).count(),
                1e3 * std::chrono::duration<double>(uploadedAt - decodedAt).count());

    game.run("var large = { data: new _native.Texture('large.png') };");
    const char* draws[][2] = {
        {"first drawImage, 8192 x 8192 PNG", "c.drawImage(large, 0, 0); c.getImageData(0, 0, 1, 1);"},
        {"first pattern fill of it", "c.fillStyle = c.createPattern(large, 'repeat'); c.fillRect(0, 0, 256, 256); "
                                     "c.getImageData(0, 0, 1, 1);"},
        {"later drawImage of it", "c.drawImage(large, 0, 0); c.getImageData(0, 0, 1, 1);"},
    };
    for (const auto& draw : draws) {
        const double before = residentMegabytes();
        resetPeak();
        report(draw[0], game.times(1, draw[1]), before);
    }
    game.run("var font = new _native.Font('font.png'); var letters = 'abcdefghij';"
             "while (letters.length < 3e7) letters += letters; letters = letters.substring(0, 3e7);");
    for (const char* length : {"1e7", "3e7"}) {
        for (const char* alignment : {"0", "2"}) {
            const double before = residentMegabytes();
            resetPeak();
            const std::string what = std::string("drawFont of ") + length + " characters, alignment " + alignment;
            report(what.c_str(),
                   game.times(3, std::string("c.drawFont(font, letters.substring(0, ") + length + "), 10, 10, " +
                                     alignment + "); c.getImageData(0, 0, 1, 1);"),
                   before);
        }
    }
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
        !testkit::writeLargePng(appDirectory / "huge.png", 16384, 16384, orange) ||
        !writeBitmapFont(appDirectory / "font.png")) {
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

    perFrameSteps(game, frames < 3600 ? frames : 1000);
    firstDrawSteps(game, appDirectory);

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
