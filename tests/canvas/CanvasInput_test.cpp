/*
 * Checks the canvas's script-facing input and storage using the shipped canvas scripts. Storage is
 * localStorage kept in UserDefaults under the application's prefix, with a byte bound shared with
 * cookies and rules for which texts it takes. Input covers the mapping of touches into canvas
 * pixels and their dispatch, buttons over the canvas, and ad banners. The fixture names the
 * application Rocks, so items land under js.Rocks. keys, and tests reopen the defaults file to see
 * what reached disk. remakeCanvas sets the landscape flag after making the canvas, because native
 * objects read the flag when they are created.
 */
#include "core/cache/StorageQuota.h"
#include "CanvasFixture.h"

#include "canvas/JS_AdBanner.h"
#include "canvas/JS_Button.h"
#include "canvas/JS_TouchInput.h"
#include "platform/io/UserDefaults.h"
#include "platform/ui/Widgets.h"

#include <nlohmann/json.hpp>

// JavaScriptCore's debugging hook for a synchronous collection, used to drop the button's script
// object at a known point.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

namespace {

using platform::RunLoop;

class CanvasInputTest : public ShippedScriptsCanvasTest {
protected:
    void SetUp() override {
        ShippedScriptsCanvasTest::SetUp();
        // The application name is the storage prefix: items go under js.Rocks.<key>, and the bound
        // counts Rocks.cookies.
        controller->getWebView()->config()->appName = "Rocks";
    }
    template <class Class>
    Class* native(const std::string& variable) {
        JSStringRef name = makeScriptString(variable);
        const JSValueRef value = JSObjectGetProperty(canvas->ctx(), JSContextGetGlobalObject(canvas->ctx()), name, nullptr);
        JSStringRelease(name);
        return nativeObject<Class>(canvas->ctx(), value);
    }
    // A new canvas, then the landscape flag as given (objects read it as they are made).
    void remakeCanvas(bool landscape) {
        canvas = freshCanvas();
        VividCanvas::setLandscapeMode(landscape);
    }
    void TearDown() override {
        VividCanvas::setLandscapeMode(false);
        window->setStatusBarHidden(false);
        ShippedScriptsCanvasTest::TearDown();
    }
};

TEST_F(CanvasInputTest, LocalStorageKeepsTextPerApplicationOnDisk) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setString("js.Other.score", "12");
    // setItem stores 5 as the text "5", removeItem deletes 'gone', and setItem with no value
    // stores nothing.
    run("localStorage.setItem('score', 5); localStorage.setItem('name', 'ann'); localStorage.setItem('gone', 'x');"
        "localStorage.removeItem('gone'); localStorage.setItem('only one');");
    EXPECT_EQ(run("var score = localStorage.getItem('score'); typeof score + ':' + score"), "string:5");
    EXPECT_EQ(run("[typeof localStorage.getItem('never'), typeof localStorage.getItem('gone'),"
                  " typeof localStorage.getItem('only one')].join()"),
              "undefined,undefined,undefined");

    // The values are on disk, under the application's prefix.
    platform::UserDefaults reloaded(defaults.file());
    EXPECT_EQ(reloaded.stringForKey("js.Rocks.score"), "5");
    EXPECT_EQ(reloaded.stringForKey("js.Rocks.name"), "ann");

    // clear removes only this application's keys, so js.Other.score survives.
    run("localStorage.clear()");
    platform::UserDefaults cleared(defaults.file());
    EXPECT_FALSE(cleared.hasKey("js.Rocks.score"));
    EXPECT_FALSE(cleared.hasKey("js.Rocks.name"));
    EXPECT_EQ(cleared.stringForKey("js.Other.score"), "12");
}

// A key or value whose conversion to text throws: the script gets that exception, and nothing is
// stored or removed.
TEST_F(CanvasInputTest, AConversionThatThrowsReachesTheScriptAndStoresNothing) {
    // bad throws from toString, so every conversion of it to text fails.
    run("localStorage.setItem('k', 'before'); var bad = { toString: function () { throw new Error('boom'); } };");
    const struct {
        const char* call;
        const char* stored;
    } cases[] = {
        {"localStorage.setItem('k', bad)", "before"},
        {"localStorage.setItem(bad, 'value')", "before"},
        {"localStorage.getItem(bad)", "before"},
        {"localStorage.removeItem(bad)", "before"},
    };
    // Each call must hand 'boom' to the script's catch, and js.Rocks.k must still hold 'before',
    // whether bad was the key or the value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(run(std::string("try { ") + c.call + "; 'returned' } catch (e) { e.message }"), "boom");
        EXPECT_EQ(platform::UserDefaults::standard().stringForKey("js.Rocks.k"), c.stored);
    }
    EXPECT_FALSE(platform::UserDefaults::standard().hasKey("js.Rocks.[object Object]"));
}

// The application's items and its pages' cookies share one bound; past it setItem throws as
// Web Storage does and stores nothing, and what fits is still taken.
TEST_F(CanvasInputTest, AnItemPastTheStorageBoundThrowsQuotaExceededErrorAndStoresNothing) {
    auto& defaults = platform::UserDefaults::standard();
    const std::size_t bound = StorageQuota::kBytesPerApplication;
    // Rocks' cookies take bound / 2 bytes. Array(n + 1).join('i') gives n characters, so half is
    // bound / 2 characters, which together with the cookies and the key passes the bound.
    defaults.setDictionary("Rocks.cookies", {{"c", {{"value", std::string(bound / 2, 'c')}}}});
    run("var half = new Array(" + std::to_string(bound / 2 + 1) + ").join('i');");
    EXPECT_EQ(run("try { localStorage.setItem('big', half); 'stored' } catch (e) {"
                  " [e.name, e.code, e instanceof Error].join() }"),
              "QuotaExceededError,22,true");
    EXPECT_FALSE(defaults.hasKey("js.Rocks.big"));

    // Small items still go in, and one may be replaced by a larger one while it fits.
    EXPECT_EQ(run("localStorage.setItem('score', 5); localStorage.setItem('score', 'five');"
                  " localStorage.getItem('score')"),
              "five");
    // Another application's store is its own.
    defaults.setDictionary("Other.cookies", {{"c", {{"value", std::string(bound, 'o')}}}});
    EXPECT_EQ(run("localStorage.setItem('level', 3); localStorage.getItem('level')"), "3");
}

// Keys and values are whole UTF-16 texts. Each reads back exactly from the file, or, where the
// file cannot hold it (a lone surrogate: the file is JSON, so UTF-8), setItem throws and every
// item stays as it was: no text is cut short and no key becomes another.
TEST_F(CanvasInputTest, EveryTextReadsBackExactlyOrIsRefusedLeavingTheOtherItems) {
    auto& defaults = platform::UserDefaults::standard();
    // codes turns a text into its UTF-16 code units, so comparisons are exact, NUL and surrogates
    // included. others reads the three items that a mangled key could overwrite.
    run("var first256 = ''; for (var i = 0; i < 256; ++i) first256 += String.fromCharCode(i);"
        "function codes(text) {"
        "  if (typeof text !== 'string') return typeof text;"
        "  return [].map.call(text, function (c) { return c.charCodeAt(0); }).join(' ');"
        "}"
        "function others() {"
        "  return ['kk', 'save', 'k'].map(function (key) { return codes(localStorage.getItem(key)); }).join();"
        "}");
    struct Case {
        const char* what;
        const char* text;  // a script expression
        bool kept;
    };
    // The refused keys begin with 'kk' or 'save', so a key cut short at the lone surrogate would
    // land on an existing item, and others() would show the change.
    const Case cases[] = {
        {"NUL", "'a\\u0000b'", true},
        {"NUL alone", "'\\u0000'", true},
        {"lone high surrogate", "'kk\\uD800x'", false},
        {"lone high surrogate at the end", "'kk\\uDBFF'", false},
        {"lone low surrogate", "'save\\uDC00'", false},
        {"low before high", "'\\uDC00\\uD800'", false},
        {"the 256 first characters", "first256", true},
        {"non-BMP character", "'\\uD83D\\uDE00!'", true},
        {"empty text", "''", true},
    };
    for (const auto& c : cases) {
        // Each text is tried once as a key with the value 'new' and once as the value of key 'k',
        // each time from the same three starting items.
        for (const bool inKey : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (inKey ? " in a key" : " in a value"));
            run("localStorage.clear(); localStorage.setItem('kk', 'original'); localStorage.setItem('save', 'game');"
                "localStorage.setItem('k', 'v');");
            const std::string othersBefore = run("others()");
            const std::string key = inKey ? c.text : "'k'";
            const std::string value = inKey ? "'new'" : c.text;
            const std::string outcome = run("try { localStorage.setItem(" + key + ", " + value + "); 'stored' }"
                                            " catch (e) { [e.name, e.code, e instanceof Error].join() }");
            // Read from the file, not from what was kept in memory.
            platform::UserDefaults::setStandardFile(defaults.file());
            if (c.kept) {
                EXPECT_EQ(outcome, "stored");
                EXPECT_EQ(run("codes(localStorage.getItem(" + key + "))"), run("codes(" + value + ")"));
                if (inKey) {
                    EXPECT_EQ(run("others()"), othersBefore);
                }
                run("localStorage.removeItem(" + key + ")");
                EXPECT_EQ(run("typeof localStorage.getItem(" + key + ")"), "undefined");
            } else {
                // A refused text throws InvalidCharacterError with code 5. A refused key then
                // reads back as undefined.
                EXPECT_EQ(outcome, "InvalidCharacterError,5,true");
                if (inKey) {
                    EXPECT_EQ(run("typeof localStorage.getItem(" + key + ")"), "undefined");
                    run("localStorage.removeItem(" + key + ")");
                }
                EXPECT_EQ(run("others()"), othersBefore);
            }
            EXPECT_EQ(run("[localStorage.getItem('kk'), localStorage.getItem('save')].join()"), "original,game");
        }
    }
}

// The bound counts what the file holds for an item: a U+0001 takes six bytes there ("\u0001"),
// so 5,000,000 of them, within the bound by their UTF-8 bytes, are refused; an application that
// stores all it may leaves a file of about the bound.
TEST_F(CanvasInputTest, TheStorageBoundCountsWhatTheFileHolds) {
    auto& defaults = platform::UserDefaults::standard();
    const std::size_t bound = StorageQuota::kBytesPerApplication;
    // 'level' is stored before the file size is taken, so filled counts only the parts. ones takes
    // 5,000,000 × 6 = 30,000,000 bytes in the file.
    run("localStorage.setItem('level', 1); var ones = new Array(5000001).join('\\u0001');");
    EXPECT_EQ(run("try { localStorage.setItem('ones', ones); 'stored' } catch (e) { e.name }"), "QuotaExceededError");
    EXPECT_FALSE(defaults.hasKey("js.Rocks.ones"));

    const auto emptyFile = std::filesystem::file_size(defaults.file());
    // Each part is 100,000 characters, which is 600,000 file bytes, and parts go in until one is
    // refused.
    EXPECT_EQ(run("var part = ones.slice(0, 100000), parts = 0;"
                  "try { for (; parts < 100; ++parts) localStorage.setItem('part' + parts, part); 'all' }"
                  " catch (e) { e.name }"),
              "QuotaExceededError");
    const auto filled = std::filesystem::file_size(defaults.file()) - emptyFile;
    EXPECT_LE(filled, bound);
    // The refused part did not fit, so the space left must be under one part's 600,000 bytes plus
    // 64 bytes of slack for its key and quoting.
    EXPECT_GT(filled, bound - 6 * 100000 - 64) << run("parts") << " parts went in";
}

// Canvas pixels are twice the view points. In portrait the device side makes no difference: (10,
// 20) becomes (20, 40). In landscape, side 3 gives (40, 620), while side 4 and orientation 1 both
// give (920, 20).
TEST(TouchMapping, ViewPointsBecomeCanvasPixels) {
    struct Case {
        bool landscape;
        int deviceOrientation;
        double x, y;
    };
    const std::vector<std::pair<Case, std::pair<double, double>>> cases{
        {{false, 1, 10, 20}, {20, 40}},
        {{false, 3, 10, 20}, {20, 40}},
        {{true, 3, 10, 20}, {40, 620}},
        {{true, 4, 10, 20}, {920, 20}},
        {{true, 1, 10, 20}, {920, 20}},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(JS_TouchInput::canvasPoint(in.x, in.y, in.landscape, in.deviceOrientation), out)
            << in.landscape << " " << in.deviceOrientation;
    }
}

TEST_F(CanvasInputTest, TouchesReachTheCallbackOfTheirPhaseInCanvasPixels) {
    run("var seen = []; var input = new _native.TouchInput();"
        "input.touchStart(function (x, y) { seen.push('old'); });"
        "input.touchStart(function (x, y) { seen.push('start ' + x + ',' + y); });"
        "input.touchMove(function (x, y) { seen.push('move ' + x + ',' + y); });");
    // Only the latest touchStart callback runs, so 'old' never appears. A move carrying two
    // touches reports only the first, so (11, 21) arrives as 22,42. An empty end list adds
    // nothing.
    canvas->touchesBegan({{10, 20}});
    canvas->touchesMoved({{11, 21}, {50, 50}});
    canvas->touchesEnded({{12, 22}});  // no callback: dropped
    canvas->touchesEnded({});
    EXPECT_EQ(run("seen.join(';')"), "start 20,40;move 22,42");

    // In landscape, the same point (10, 20) reaches the end callback as 40,620 on side 3 and as
    // 920,20 on side 4.
    remakeCanvas(true);
    window->setDeviceOrientation(3);
    run("var seen = []; var input = new _native.TouchInput(); input.touchEnd(function (x, y) { seen.push(x + ',' + y); });");
    canvas->touchesEnded({{10, 20}});
    window->setDeviceOrientation(4);
    canvas->touchesEnded({{10, 20}});
    EXPECT_EQ(run("seen.join(';')"), "40,620;920,20");
    window->setDeviceOrientation(1);
}

TEST_F(CanvasInputTest, TheNewestTouchInputTakesTheTouchesAndTheScriptListenersShareOne) {
    // The shipped script's listeners see doubled coordinates: x 1 arrives as 2 and y 2 arrives as
    // 4.
    run("var seen = []; Vantoro.addEventListener('touchstart', function (e) { seen.push(e.type + ' ' + e.x); });"
        "Vantoro.addEventListener('touchend', function (e) { seen.push(e.type + ' ' + e.y); });");
    canvas->touchesBegan({{1, 2}});
    canvas->touchesEnded({{1, 2}});
    EXPECT_EQ(run("seen.join(';')"), "touchstart 2;touchend 4");

    // A TouchInput made by the game takes the touches over: its callback gets 6 for x 3, and the
    // script's touchstart listener no longer fires.
    run("var mine = new _native.TouchInput(); mine.touchStart(function (x) { seen.push('mine ' + x); });");
    canvas->touchesBegan({{3, 3}});
    EXPECT_EQ(run("seen.join(';')"), "touchstart 2;touchend 4;mine 6");
}

TEST_F(CanvasInputTest, AButtonLiesOverTheCanvasAndCallsBackOnEveryEndOfATouch) {
    run("var presses = []; var button = new _native.Button(0, 0, 50, 50,"
        " function () { presses.push('down'); }, function () { presses.push('up'); });");
    JS_Button* made = native<JS_Button>("button");
    ASSERT_TRUE(made && made->nativeButton());
    const auto view = made->nativeButton();
    // While the status bar shows, the frame sits 20 points lower than requested; once it is
    // hidden, a button asked at y 0 stays at y 0.
    EXPECT_EQ(view->frame(), (platform::ui::Rect{0, 20, 50, 50}));
    EXPECT_EQ(view->superview(), canvas);
    EXPECT_EQ(made->layoutOrientation(), 1);
    // A hidden canvas takes no touches.
    canvas->setHidden(false);

    view->touchDown();
    view->touchUpInside();
    view->touchDown();
    view->touchUpOutside();
    view->touchDown();
    view->touchCancel();
    view->touchUpOutside();  // no touch is down
    // Each touchDown gives one down, and each up inside, up outside or cancel gives one up.
    EXPECT_EQ(run("presses.join()"), "down,up,down,up,down,up");

    // Collected, the button leaves the canvas.
    run("button = null;");
    // The collection releases the native button, and a run-loop step lets its view leave the
    // canvas.
    JSSynchronousGarbageCollectForDebugging(canvas->ctx());
    RunLoop::advance(0.1);
    EXPECT_EQ(view->superview(), nullptr);

    window->setStatusBarHidden(true);
    run("var hidden = new _native.Button(5, 0, 10, 10, function () {}, function () {}); var few = new _native.Button(1, 2);");
    EXPECT_EQ(native<JS_Button>("hidden")->nativeButton()->frame(), (platform::ui::Rect{5, 0, 10, 10}));
    // A button made without a size and callbacks gets no native view.
    EXPECT_FALSE(native<JS_Button>("few")->nativeButton());
}

TEST_F(CanvasInputTest, ALandscapeButtonFollowsTheDeviceBetweenTheLandscapeSides) {
    remakeCanvas(true);
    run("var button = new _native.Button(10, 10, 20, 20, function () {}, function () {});");
    JS_Button* made = native<JS_Button>("button");
    // A landscape button starts laid out for side 4, follows the device to side 3, and stays on
    // side 3 when the device turns to portrait. Its frame still takes the 20 point offset.
    EXPECT_EQ(made->layoutOrientation(), 4);
    window->setDeviceOrientation(3);
    EXPECT_EQ(made->layoutOrientation(), 3);
    window->setDeviceOrientation(1);
    EXPECT_EQ(made->layoutOrientation(), 3);
    EXPECT_EQ(made->nativeButton()->frame(), (platform::ui::Rect{10, 30, 20, 20}));
}

TEST_F(CanvasInputTest, TheBannerShowsWhenAskedAndLoaded) {
    platform::Settings::shared().replace({{"adNetworkDelay", 2.0}});
    struct Case {
        const char* script;
        bool fills;
        bool shownAfterLoad;
        bool ready;
    };
    // With a 2 s load delay, a banner starts hidden. It is shown after loading only if show was
    // called and not undone by hide, and it is ready only when the network fills it.
    const Case cases[] = {
        {"banner.show();", true, true, true},
        {"banner.show(); banner.hide();", true, false, true},
        {"", true, false, true},
        {"banner.show();", false, false, false},
    };
    for (const auto& c : cases) {
        platform::Settings::shared().replace({{"adNetworkDelay", 2.0}, {"adNetworkFill", c.fills}});
        run(std::string("var banner = new _native.AdBanner();") + c.script);
        JS_AdBanner* made = native<JS_AdBanner>("banner");
        ASSERT_TRUE(made && made->bannerView());
        EXPECT_TRUE(made->bannerView()->isHidden()) << c.script;
        RunLoop::advance(2.1);
        EXPECT_EQ(!made->bannerView()->isHidden(), c.shownAfterLoad) << c.script << " " << c.fills;
        EXPECT_EQ(made->ready(), c.ready) << c.script;
    }
    // Shown late, once loaded; a failed load later hides it but it stays ready.
    run("banner = new _native.AdBanner();");
    platform::Settings::shared().replace({{"adNetworkDelay", 0.5}});
    run("var late = new _native.AdBanner();");
    // With a 0.5 s delay the banner has loaded after 1 s, so show takes effect at once and puts
    // the banner's view last among the canvas's subviews.
    RunLoop::advance(1);
    run("late.show()");
    JS_AdBanner* late = native<JS_AdBanner>("late");
    EXPECT_FALSE(late->bannerView()->isHidden());
    EXPECT_EQ(canvas->subviews().back(), late->bannerView());
    late->didFailToReceiveAdWithError(*late->bannerView(), "gone");
    EXPECT_TRUE(late->bannerView()->isHidden());
    EXPECT_TRUE(late->ready());
}

TEST_F(CanvasInputTest, BannersTakeThePhonesSizesAndSitAtTheTopOrBottom) {
    run("var top = new _native.AdBanner(false); var bottom = new _native.AdBanner(true);");
    // Portrait banners are 320 x 50. A bottom banner sits at 460 - 50 = 410 in the 460 point
    // frame, and at 480 - 50 = 430 once the status bar is hidden. A landscape banner is 480 x 32.
    EXPECT_EQ(native<JS_AdBanner>("top")->bannerView()->frame(), (platform::ui::Rect{0, 0, 320, 50}));
    EXPECT_EQ(native<JS_AdBanner>("bottom")->bannerView()->frame(), (platform::ui::Rect{0, 410, 320, 50}));
    EXPECT_TRUE(native<JS_AdBanner>("bottom")->atBottom());
    window->setStatusBarHidden(true);
    run("var full = new _native.AdBanner(1);");
    EXPECT_EQ(native<JS_AdBanner>("full")->bannerView()->frame(), (platform::ui::Rect{0, 430, 320, 50}));

    remakeCanvas(true);
    run("var wide = new _native.AdBanner();");
    EXPECT_EQ(native<JS_AdBanner>("wide")->bannerView()->frame(), (platform::ui::Rect{0, 0, 480, 32}));
}

}  // namespace
