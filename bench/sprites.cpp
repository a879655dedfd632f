// Sprites per second: 32 x 32 sprites drawn on a 320 x 480 target, every frame read back, by a
// canvas script on the screen canvas, by WebKitGTK's own 2D canvas, and by a raw GLES 1.1 loop
// on the same EGL layer, in one run. See README.md.
#include "canvas/Canvas/CanvasClasses.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"
#include "platform/gl/Api.h"
#include "platform/gl/Context.h"
#include "platform/gl/Presenter.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gl = platform::gl;

namespace {

using Clock = std::chrono::steady_clock;

// The target is 320 x 480, and spritePosition takes positions modulo 288 and 448, which are these
// sizes less the 32-pixel sprite, so every sprite lies wholly inside the target. For example,
// sprite 10 goes to (370 % 288, 530 % 448) = (82, 82).
constexpr int kWidth = 320;
constexpr int kHeight = 480;
constexpr int kSprite = 32;
// The raw loop draws at most this many quads with one drawArrays. With 500 sprites a frame that is
// 4 calls of 128, 128, 128 and 116 quads. With 2000 it is 15 full calls and one of 80.
constexpr int kQuadsPerCall = 128;
// Each measurement lasts this long, 3 s unless main's first argument sets it. The value is also
// written into the WebKit page and into the child's command line, so all three measurements run
// for the same time.
double seconds = 3;

double elapsedSeconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Where sprite i goes, the same in every measurement.
std::array<float, 2> spritePosition(int i) { return {float(i * 37 % 288), float(i * 53 % 448)}; }

// The sprite of every measurement, a filled circle painted on a 32 x 32 canvas, and where
// sprite i goes.
const char* const kSpriteScript = R"JS(
function paintSprite(context) {
    context.fillStyle = 'rgb(230, 120, 30)';
    context.beginPath();
    context.arc(16, 16, 15, 0, Math.PI * 2, false);
    context.fill();
}
function drawSprites(context, sprite, count) {
    for (var i = 0; i < count; ++i) context.drawImage(sprite, (i * 37) % 288, (i * 53) % 448);
}
)JS";

// (1) A canvas script drawing on the screen canvas, each frame presented with its read-back.
double canvasSpritesPerSecond(int count) {
    // The screen canvas fills the application frame: the window less its status bar.
    platform::ui::Window window("sprites", kWidth, kHeight + platform::ui::Window::kStatusBarHeight);
    window.show();
    // The host's canvas is the target's size, not the window's, because the window's extra height
    // is the status bar.
    const auto host = VividCanvas::initWithView(nullptr, {0, 0, kWidth, kHeight});
    host->injectJSFromString(std::string(kSpriteScript) + R"JS(
var screen = new _native.ScreenCanvas();
var sprite = new _native.Canvas();
sprite.width = 32;
sprite.height = 32;
sprite.clear();
paintSprite(sprite);
function frame(count) {
    screen.clear();
    drawSprites(screen, sprite, count);
    screen.present();
}
)JS");
    // The script's global function frame is looked up by name, so it can be called from native
    // code on each turn. If it is missing or not an object, the measurement reports 0.
    JSContextRef ctx = host->ctx();
    JSStringRef name = makeScriptString("frame");
    const JSObjectRef frame =
        JSValueToObject(ctx, JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), name, nullptr), nullptr);
    JSStringRelease(name);
    if (!frame) return 0;
    const JSValueRef argument = JSValueMakeNumber(ctx, count);
    // One frame is drawn before the clock starts, so the first call's costs are kept out of the
    // timed frames.
    host->invokeCallback(frame, nullptr, 1, &argument);
    int frames = 0;
    const auto start = Clock::now();
    // Each frame is one call from native code, as the canvas's frame timer makes it.
    while (elapsedSeconds(start) < seconds) {
        host->invokeCallback(frame, nullptr, 1, &argument);
        ++frames;
    }
    // For example, 500 sprites a frame and 900 frames in 3.0 s give 500 * 900 / 3.0 = 150,000
    // sprites a second.
    const double rate = count * frames / elapsedSeconds(start);
    // Pending run-loop work gets one turn before the window goes out of scope.
    platform::RunLoop::pump(0);
    return rate;
}

// (2) WebKitGTK's own canvas: frames paced by requestAnimationFrame, each read from to make it
// rasterise; the page posts the sprites per second.
std::string webKitPage(int count) {
    // The page reads its sprite count and duration from COUNT and SECONDS. std::to_string turns 3
    // into "3.000000", which is still a valid script number.
    return "<!DOCTYPE html><html><body style='margin:0'><canvas id='c' width='320' height='480'></canvas><script>" +
           std::string(kSpriteScript) + "var COUNT = " + std::to_string(count) + ", SECONDS = " +
           std::to_string(seconds) + R"JS(;
var target = document.getElementById('c').getContext('2d');
var sprite = document.createElement('canvas');
sprite.width = 32;
sprite.height = 32;
paintSprite(sprite.getContext('2d'));
var frames = 0, start = 0;
function frame(now) {
    if (!start) start = now;
    target.clearRect(0, 0, 320, 480);
    drawSprites(target, sprite, COUNT);
    target.getImageData(0, 0, 1, 1);
    ++frames;
    if (now - start < SECONDS * 1000) {
        requestAnimationFrame(frame);
    } else {
        window.webkit.messageHandlers.bench.postMessage(COUNT * frames / ((now - start) / 1000));
    }
}
requestAnimationFrame(frame);
</script></body></html>)JS";
}

// The rate argument is the optional in webKitSpritesPerSecond. Filling it is what ends that
// function's wait loop.
void onRate(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer rate) {
    *static_cast<std::optional<double>*>(rate) = jsc_value_to_double(webkit_javascript_result_get_js_value(message));
}

double webKitSpritesPerSecond(int count) {
    std::optional<double> rate;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    GtkWidget* view = webkit_web_view_new();
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    // The name "bench" in the signal and in the registration must match
    // window.webkit.messageHandlers.bench in the page, or the posted rate never arrives.
    g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(onRate), &rate);
    webkit_user_content_manager_register_script_message_handler(manager, "bench");
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), webKitPage(count).c_str(), "http://localhost/");
    const auto start = Clock::now();
    // Woken every 100 ms, so that a page that never answers ends the wait.
    const guint wake = g_timeout_add(100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!rate && elapsedSeconds(start) < seconds + 30) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    gtk_widget_destroy(window);
    return rate.value_or(0);
}

// (3) The same quads straight through GL: one texture, 128 quads a draw call, every frame read.
double rawSpritesPerSecond(int count) {
    gl::Api& api = gl::api();
    gl::Presenter layer;
    layer.createFramebuffer(kWidth, kHeight);
    layer.setFramebuffer();
    api.matrixMode(gl::kProjection);
    api.loadIdentity();
    // The projection puts y = 0 at the top and y = 480 at the bottom, the same way round as the
    // canvas coordinates in spritePosition.
    api.orthof(0, kWidth, kHeight, 0, -1, 1);
    api.matrixMode(gl::kModelView);
    api.loadIdentity();

    std::vector<std::uint8_t> circle(kSprite * kSprite * 4, 0);
    for (int y = 0; y < kSprite; ++y) {
        for (int x = 0; x < kSprite; ++x) {
            // The test uses pixel centres, x + 0.5 and y + 0.5, against radius 15 about (16, 16).
            // Pixels outside stay all zero, so they are transparent under the kOne /
            // kOneMinusSrcAlpha blend set below.
            if (std::hypot(x + 0.5 - 16, y + 0.5 - 16) > 15) continue;
            std::uint8_t* pixel = circle.data() + (y * kSprite + x) * 4;
            pixel[0] = 230;
            pixel[1] = 120;
            pixel[2] = 30;
            pixel[3] = 255;
        }
    }
    api.enable(gl::kTexture2D);
    const gl::Uint texture = api.genTexture();
    api.bindTexture(gl::kTexture2D, texture);
    api.texParameteri(gl::kTexture2D, gl::kTextureMinFilter, gl::Int(gl::kNearest));
    api.texParameteri(gl::kTexture2D, gl::kTextureMagFilter, gl::Int(gl::kNearest));
    api.texImage2D(gl::kTexture2D, kSprite, kSprite, circle.data());
    api.enable(gl::kBlend);
    api.blendFunc(gl::kOne, gl::kOneMinusSrcAlpha);

    // Each quad is two triangles of 6 vertices with 2 floats each, so 12 floats. The corners make
    // (0,0),(1,0),(0,1) and (1,0),(0,1),(1,1). The texture coordinates are the same for every
    // quad, so they are filled once.
    std::vector<float> positions(kQuadsPerCall * 12);
    const std::array<float, 12> corners{0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1};
    std::vector<float> coordinates;
    for (int quad = 0; quad < kQuadsPerCall; ++quad) coordinates.insert(coordinates.end(), corners.begin(), corners.end());
    // There are 6 vertices of 4 bytes for each quad, all 255. White vertices leave the texture's
    // colours as they are.
    std::vector<std::uint8_t> colours(kQuadsPerCall * 24, 255);
    // GL keeps these pointers and reads the arrays at each draw. The vectors must not be resized
    // afterwards, so positions is only rewritten in place for each batch.
    api.vertexPointer(2, gl::kFloat, 0, positions.data());
    api.texCoordPointer(2, gl::kFloat, 0, coordinates.data());
    api.colorPointer(4, gl::kUnsignedByte, 0, colours.data());
    api.enableClientState(gl::kVertexArray);
    api.enableClientState(gl::kTextureCoordArray);
    api.enableClientState(gl::kColorArray);

    std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight * 4);
    int frames = 0;
    const auto start = Clock::now();
    while (elapsedSeconds(start) < seconds) {
        api.clearColor(0, 0, 0, 0);
        api.clear(gl::kColorBufferBit);
        for (int first = 0; first < count; first += kQuadsPerCall) {
            const int quads = std::min(kQuadsPerCall, count - first);
            for (int quad = 0; quad < quads; ++quad) {
                const auto [x, y] = spritePosition(first + quad);
                for (int corner = 0; corner < 6; ++corner) {
                    // Each corner's 0 or 1 is scaled by the 32-pixel sprite size and offset by the
                    // sprite's position.
                    positions[quad * 12 + corner * 2] = x + corners[corner * 2] * kSprite;
                    positions[quad * 12 + corner * 2 + 1] = y + corners[corner * 2 + 1] * kSprite;
                }
            }
            api.drawArrays(gl::kTriangles, 0, quads * 6);
        }
        // Reading the whole frame back each time makes every frame finish, as the other two
        // measurements do with present and getImageData.
        api.readPixels(0, 0, kWidth, kHeight, frame.data());
        ++frames;
    }
    const double rate = count * frames / elapsedSeconds(start);
    // The texture, blend and client arrays set up here are released or turned off, so the next
    // measurement starts without them.
    api.deleteTexture(texture);
    api.disable(gl::kBlend);
    api.disableClientState(gl::kVertexArray);
    api.disableClientState(gl::kTextureCoordArray);
    api.disableClientState(gl::kColorArray);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    // A first argument that is not a number gives 0 from atof, which is raised to 0.1 s.
    if (argc > 1) seconds = std::max(0.1, std::atof(argv[1]));
    // Line buffering sends each printed line out as soon as it ends, including when stdout is the
    // pipe read by the parent.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    platform::RunLoop::bindMainThread();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "sprites needs a display: run it under xvfb-run -a\n");
        return 1;
    }
    const std::array<int, 2> counts{500, 2000};
    // WebKit and our own use of EGL spoil each other in one process: its canvas is measured by
    // this program again, in a child process of its own.
    if (argc > 2 && std::string(argv[2]) == "--webkit") {
        // The child prints one rate a line, in the order of counts, and the parent reads them back
        // with fscanf in that order.
        for (const int count : counts) std::printf("%.0f\n", webKitSpritesPerSecond(count));
        return 0;
    }
    // The EGL check comes after the --webkit branch, so the child process never touches EGL.
    if (!gl::Context::shared().valid()) {
        std::fprintf(stderr, "sprites needs OpenGL ES 1.1 on EGL\n");
        return 1;
    }
    platform::ui::setBackend(platform::ui::Backend::Gtk);
    registerCanvasClasses();

    std::printf("32 x 32 sprites on 320 x 480, every frame read back, %.1f s each\n", seconds);
    std::array<double, 2> canvas{}, raw{}, webKit{};
    // The child is this same executable, found through /proc/self/exe, run with the same duration
    // and --webkit.
    const std::string child = "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' " +
                              std::to_string(seconds) + " --webkit";
    if (FILE* output = popen(child.c_str(), "r")) {
        for (double& rate : webKit) {
            // If the child fails or prints fewer numbers than expected, the missing rates stay 0,
            // and the ratios below then print as 0.
            if (std::fscanf(output, "%lf", &rate) != 1) rate = 0;
        }
        pclose(output);
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        canvas[i] = canvasSpritesPerSecond(counts[i]);
        raw[i] = rawSpritesPerSecond(counts[i]);
        std::printf("%4d sprites a frame: canvas %.0f/s, WebKitGTK canvas %.0f/s, raw GLES loop %.0f/s\n", counts[i],
                    canvas[i], webKit[i], raw[i]);
        // A measurement that reported 0 gives a ratio of 0.0 instead of a division by zero.
        std::printf("     canvas / WebKitGTK %.1f (goal: at least 10), canvas / raw loop %.2f (goal: at least 0.5)\n",
                    webKit[i] > 0 ? canvas[i] / webKit[i] : 0.0, raw[i] > 0 ? canvas[i] / raw[i] : 0.0);
    }
    return 0;
}
