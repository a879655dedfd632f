// A canvas script of an installed application makes its images and fonts in the running
// container: WebKitGTK under Xvfb, the local server, the canvas command and real GL.
#include "canvas/ScriptConversions.h"
#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"
#include "core/app/LaunchOptions.h"
#include "core/bridge/LocalAddress.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "shell/AppDelegate.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LoopbackServer.h"
#include "testkit/PngPicture.h"
#include "testkit/ScratchFolder.h"
#include "testkit/TempDocuments.h"
#include "tests/shell/ShippedBundle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using testkit::Rgba;
using tolbin::test::pumpUntil;

namespace {

// The page loads the game through the canvas command once the container has set it up.
constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function start() {
    if (Vantoro.isnative !== true) { setTimeout(start, 100); return; }
    Vantoro.exec('VantoroCanvas', 'load', ['game/main.js']);
}
window.addEventListener('load', start);
</script></head><body>game</body></html>)HTML";

// The game notes what its image's and font's callbacks were told.
constexpr const char* kGame = R"JS(
var sizes = {};
new _native.Texture('game/sprites.png', function (w, h) { sizes.texture = [w, h]; });
new _native.Font('game/font.png', function (w, h) { sizes.font = [w, h]; });
)JS";

// Every call writes to the same made.png, so the bytes must be read before the next call
// overwrites the file.
std::string pngBytes(const ScratchFolder& folder, int width, int height,
                     const std::function<Rgba(int x, int y)>& colourAt) {
    const auto file = folder.path() / "made.png";
    EXPECT_TRUE(testkit::writePngPicture(file, width, height, colourAt));
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string evaluate(const VividCanvas& canvas, const std::string& expression) {
    JSStringRef script = makeScriptString(expression);
    const JSValueRef value = JSEvaluateScript(canvas.ctx(), script, nullptr, nullptr, 0, nullptr);
    JSStringRelease(script);
    // If evaluation yields no value, or the value does not convert, the result is an empty string.
    return value ? JSValueToNSString(canvas.ctx(), value).value_or("") : "";
}

}  // namespace

TEST(ScriptImagesE2E, AGameOfTheInstalledApplicationLearnsTheSizesOfItsImageAndFont) {
    // Without a display, GTK cannot start and the test stops here.
    ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    ScratchFolder scratch;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
    // Every page request gets kPage, whatever path is asked for.
    bundle.page = [](const std::string&) { return std::string(kPage); };
    bundle.packageFiles["game/main.js"] = kGame;
    bundle.packageFiles["game/sprites.png"] = pngBytes(scratch, 70, 20, [](int, int) { return Rgba{9, 9, 9, 255}; });
    // Glyphs 5, 3 and 7 wide, 11 rows tall, over the marker row.
    bundle.packageFiles["game/font.png"] = pngBytes(scratch, 17, 12, [](int x, int) {
        return x == 5 || x == 9 ? Rgba{0, 0, 0, 0} : Rgba{255, 255, 255, 255};
    });
    bundle.write(7, "game");

    // The server port is set back to 58888 at the end of the test.
    setLocalServerPort(0);
    auto delegate = std::make_unique<AppDelegate>();
    ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}));
    std::string sizes;
    // Each poll evaluates in the current canvas and yields '' until the game's script has defined
    // `sizes`. The comparison below uses whatever the first non-empty poll held.
    EXPECT_TRUE(pumpUntil([&] {
        const auto canvas = VantoroCanvas::current();
        sizes = canvas ? evaluate(*canvas, "typeof sizes == 'object' ? JSON.stringify(sizes) : ''") : "";
        return !sizes.empty();
    })) << "the game never ran";
    // The texture reports the image's own size. The font reports the image width and its glyph
    // height.
    EXPECT_EQ(sizes, R"({"texture":[70,20],"font":[17,11]})");

    // Background threads are joined first, then any open alert is dismissed, and only then is the
    // delegate destroyed.
    EXPECT_TRUE(platform::Threads::joinAll(120));
    for (const auto& alert : platform::ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
    delegate.reset();
    setLocalServerPort(58888);
}
