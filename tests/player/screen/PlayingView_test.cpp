// The player screen headless: its layout in both orientations, its colours, its progress bar's
// pixels, and what refresh and repaint show for a tracklist.
#include "player/screen/PlayingView.h"

#include "core/app/VantoroDelegate.h"
#include "core/config/AppConfig.h"
#include "platform/io/Bundle.h"
#include "platform/io/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "player/engine/Player.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"
#include "testkit/BuildPaths.h"
#include "testkit/PngPicture.h"
#include "testkit/TempDocuments.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using platform::ui::Color;
using platform::ui::Image;
using platform::ui::InterfaceOrientationLandscapeLeft;
using platform::ui::InterfaceOrientationPortrait;
using platform::ui::Rect;
using platform::ui::View;

namespace {

// A length the screen treats as unknown. refresh then divides by bitrate × 115200 instead of the
// length, and repaint may show the live marker on the last track.
constexpr std::int64_t kUnknownLength = 999999999;

std::shared_ptr<XMLTrack> makeTrack(const std::string& artist, const std::string& title, const std::string& album) {
    auto track = std::make_shared<XMLTrack>();
    track->artist.set(artist);
    track->title.set(title);
    track->album.set(album);
    // Marked listened so the metadata line shows the names; MetadataLineOfATrack shows the hint
    // text otherwise.
    track->listened = true;
    return track;
}

// A cover picture of one colour.
std::shared_ptr<const Image> solidPicture(std::uint32_t argb, int width = 8, int height = 8) {
    // 8 rows by default, fewer than the 26 rows a mirror takes, so repaint's mirror comes out 8
    // rows tall.
    auto image = std::make_shared<Image>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image->setPixel(x, y, argb);
    return image;
}

class PlayingViewTest : public ::testing::Test {
protected:
    void TearDown() override {
        PlayingView::resetForTests();
        documents.finishWork();
    }

    // A screen with its views, in the orientation the test sets, measuring text as 10 points a
    // character unless the test measures otherwise.
    std::shared_ptr<PlayingView> makeScreen(bool tablet = false) {
        PlayingView::Environment environment;
        environment.tablet = tablet;
        // Read at each call, so setting orientation and then calling resetView lays the screen out
        // again in the new orientation.
        environment.orientation = [this] { return orientation; };
        environment.measureBoldText = [this](const std::string& text, double size) {
            // Every measurement is recorded, so a test can tell whether repaint laid the text out
            // at all. The height is always 20.
            measured.push_back({text, size});
            // The default width is 10 points a character, e.g. 160 for a 16-character line.
            return platform::ui::Size{measureWidth ? measureWidth(text, size) : 10.0 * double(text.size()), 20};
        };
        auto screen = PlayingView::init(environment);
        // createViews builds the subviews the tests inspect.
        screen->createViews();
        return screen;
    }

    // A tracklist of n tracks, each with a cover of its own colour.
    std::shared_ptr<XMLTracklist> tracklist(int count) {
        auto list = std::make_shared<XMLTracklist>();
        for (int i = 0; i < count; ++i) {
            auto track = makeTrack("Artist " + std::to_string(i), "Title", "");
            track->guidIndex.set("guid-" + std::to_string(i));
            // The cover colour is 0xff000000 | (i + 1) × 0x10: track 0 gets 0xff000010 and track 2
            // gets 0xff000030, so each track has a picture of its own.
            track->original.set(std::const_pointer_cast<Image>(solidPicture(0xff000000u | std::uint32_t(i + 1) * 0x10)));
            list->appendChild(track);
        }
        return list;
    }

    testkit::TempDocuments documents;
    int orientation = InterfaceOrientationPortrait;
    // Empty unless a test sets it; then it replaces the 10-points-a-character width.
    std::function<double(const std::string&, double)> measureWidth;
    std::vector<std::pair<std::string, double>> measured;
};

TEST_F(PlayingViewTest, LayoutOfEveryElementInBothOrientations) {
    auto screen = makeScreen();
    struct Element {
        const char* name;
        std::shared_ptr<View> view;
        Rect portrait;
        Rect landscape;
    };
    // The table holds 18 views, the screen itself included; the screen's own subviews are the
    // other 17.
    const Element elements[] = {
        {"screen", screen, {0, 0, 320, 460}, {0, 0, 480, 300}},
        {"scroller", screen->myScroller, {0, 378, 320, 26}, {0, 270, 480, 26}},
        {"background", screen->myBackground, {0, 0, 320, 460}, {-45, 0, 525, 300}},
        {"left", screen->myCoverLeft, {-50, 114, 180, 180}, {75, 48, 180, 180}},
        {"left mirror", screen->myCoverLeftMirror, {-51, 267, 180, 30}, {76, 203, 180, 16}},
        {"right", screen->myCoverRight, {190, 114, 180, 180}, {315, 48, 180, 180}},
        {"right mirror", screen->myCoverRightMirror, {190, 267, 180, 30}, {315, 203, 180, 16}},
        {"centre", screen->myCoverCenter, {80, 124, 160, 160}, {160, 58, 160, 160}},
        {"mirror", screen->myCoverMirror, {80, 284, 160, 26}, {160, 218, 160, 12}},
        {"current", screen->myCoverCurrent, {135, 310, 46, 28}, {12, 237, 46, 28}},
        {"live", screen->myLive, {248, 124, 47, 160}, {333, 58, 47, 160}},
        {"back", screen->myBack, {0, 72, 44, 34}, {0, 127, 44, 34}},
        {"prev", screen->myPrev, {17, 340, 41, 39}, {109, 232, 41, 39}},
        {"play", screen->myPlay, {75, 340, 41, 39}, {179, 232, 41, 39}},
        {"next", screen->myNext, {133, 340, 41, 39}, {249, 232, 41, 39}},
        {"stop", screen->myStop, {191, 340, 41, 39}, {319, 232, 41, 39}},
        {"sleep", screen->mySleep, {249, 340, 41, 39}, {389, 232, 41, 39}},
        {"progress", screen->myProgress, {0, 342, 320, 1}, {0, 231, 480, 1}},
    };
    // Landscape first, then portrait, so the portrait frames are checked after a turn back and
    // show that resetView recomputes every frame.
    for (const int turned : {InterfaceOrientationLandscapeLeft, InterfaceOrientationPortrait}) {
        orientation = turned;
        screen->resetView();
        for (const Element& element : elements) {
            const Rect expected = turned == InterfaceOrientationPortrait ? element.portrait : element.landscape;
            EXPECT_EQ(element.view->frame(), expected) << element.name << " in orientation " << turned;
        }
    }
    // In the table's order, background at the bottom, the bar on top.
    const auto& subviews = screen->subviews();
    ASSERT_EQ(subviews.size(), 17u);
    EXPECT_EQ(subviews.front(), screen->myBackground);
    EXPECT_EQ(subviews[7], screen->myCoverCenter);
    EXPECT_EQ(subviews.back(), screen->myProgress);
    // No tracklist has been set, so there is no left cover to show.
    EXPECT_TRUE(screen->myCoverLeft->isHidden());
    // Side mirrors are shown at a third of full opacity.
    EXPECT_DOUBLE_EQ(screen->myCoverRightMirror->alpha(), 0.33);
}

TEST_F(PlayingViewTest, ScreenPositionsMoveOnlyOnATablet) {
    struct Case {
        bool tablet;
        Rect portrait;
        Rect landscape;
        Rect portraitAfterMove;
    };
    // A phone stays at the origin in both orientations and ignores setPositionsPortrait. A tablet
    // is offset (x 448 in portrait, 544 in landscape) and, after setPositionsPortrait(10, 20, 30,
    // 40), sits at x 10, y 20 in portrait.
    const Case cases[] = {
        {false, {0, 0, 320, 460}, {0, 0, 480, 300}, {0, 0, 320, 460}},
        {true, {448, 0, 320, 460}, {544, 0, 480, 300}, {10, 20, 320, 460}},
    };
    for (const Case& c : cases) {
        auto screen = makeScreen(c.tablet);
        orientation = InterfaceOrientationPortrait;
        screen->resetView();
        EXPECT_EQ(screen->frame(), c.portrait) << c.tablet;
        orientation = InterfaceOrientationLandscapeLeft;
        screen->resetView();
        EXPECT_EQ(screen->frame(), c.landscape) << c.tablet;
        orientation = InterfaceOrientationPortrait;
        screen->setPositionsPortrait(10, 20, 30, 40);
        screen->resetView();
        EXPECT_EQ(screen->frame(), c.portraitAfterMove) << c.tablet;
    }
}

TEST_F(PlayingViewTest, SideCoversLeanBackInPerspective) {
    auto screen = makeScreen();
    const auto& right = screen->myCoverRight->transform3D();
    const auto& left = screen->myCoverLeft->transform3D();
    // Scaled by 0.75 then turned about the vertical axis: the near edge comes out taller.
    const auto [rightTopX, rightTopY] = right.project(-90, -90);
    const auto [rightFarX, rightFarY] = right.project(90, -90);
    EXPECT_GT(std::abs(rightTopY), std::abs(rightFarY)) << "the right cover's left edge is nearer";
    // The scale alone gives 0.75 × 180 = 135 points; the turn must bring the projected width below
    // that.
    EXPECT_LT(std::abs(rightFarX - rightTopX), 0.75 * 180) << "foreshortened";
    const auto [leftNearX, leftNearY] = left.project(90, -90);
    const auto [leftFarX, leftFarY] = left.project(-90, -90);
    EXPECT_GT(std::abs(leftNearY), std::abs(leftFarY)) << "the left cover's right edge is nearer";
    // The right mirror has a transform of its own, while the centre mirror is left flat.
    EXPECT_NE(screen->myCoverRightMirror->transform3D(), right);
    EXPECT_TRUE(screen->myCoverMirror->transform3D().isIdentity());
}

TEST_F(PlayingViewTest, MakeColorReadsSixHexDigitsAndGivesBlackOtherwise) {
    struct Case {
        const char* text;
        Color colour;
    };
    // Whitespace and a leading '#' are ignored, and hex digits are read in either case; 0x80 gives
    // 128/255. Anything but exactly six hex digits (three, none, a 'G', seven) gives opaque black.
    const Case cases[] = {
        {"#FF8000", {1, 128 / 255.0, 0, 1}},
        {" ff8000\n", {1, 128 / 255.0, 0, 1}},
        {"00ff00", {0, 1, 0, 1}},
        {"#FFF", {0, 0, 0, 1}},
        {"", {0, 0, 0, 1}},
        {"#GG0000", {0, 0, 0, 1}},
        {"#FF80001", {0, 0, 0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlayingView::makeColor(c.text), c.colour) << '"' << c.text << '"';
}

TEST_F(PlayingViewTest, SetBackColorColoursBackFillDoneAndPlayInThatOrderSkippingEmptyTexts) {
    auto screen = makeScreen();
    // Arguments in order: back, fill (the bar's tint), done, and play (the mark).
    screen->setBackColor("#010000", "#020000", "#030000", "#040000");
    const auto& bar = *screen->myProgress;
    EXPECT_EQ(bar.backColor(), PlayingView::makeColor("#010000"));
    EXPECT_EQ(bar.tintColor(), PlayingView::makeColor("#020000"));
    EXPECT_EQ(bar.doneColor(), PlayingView::makeColor("#030000"));
    EXPECT_EQ(bar.markColor(), PlayingView::makeColor("#040000"));
    // An empty text leaves that colour as it was, so back stays #010000 while the tint becomes
    // blue.
    screen->setBackColor("", "#0000FF", "", "");
    EXPECT_EQ(bar.backColor(), PlayingView::makeColor("#010000"));
    EXPECT_EQ(bar.tintColor(), (Color{0, 0, 1, 1}));
}

// The bar drawn by cairo into a 100 x 2 picture: packed ARGB words.
std::vector<std::uint32_t> barPixels(const SkyProgressView& bar) {
    // ARGB32 is cairo's native-endian 32-bit format, so a word reads as 0xAARRGGBB. The opaque
    // colours used here are unchanged by its premultiplied alpha.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 2);
    cairo_t* cr = cairo_create(surface);
    bar.draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::vector<std::uint32_t> pixels(200);
    // Rows may be padded, so each row starts stride bytes after the previous one rather than 400.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 100; ++x)
            pixels[std::size_t(y) * 100 + x] =
                reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) + y * stride)[x];
    cairo_surface_destroy(surface);
    return pixels;
}

TEST(SkyProgressView, DrawsBackProgressInTintOrDoneAndTheMark) {
    constexpr std::uint32_t kBlack = 0xff000000, kYellow = 0xffffff00, kGreen = 0xff00ff00, kRed = 0xffff0000,
                            kBlue = 0xff0000ff;
    struct Case {
        const char* name;
        double progress;
        bool done;
        float position;
        // What pixel x of the top row is, for the x listed.
        std::map<int, std::uint32_t> top;
        std::uint32_t bottomLeft;
    };
    // Progress fills the left progress × 100 pixels of both rows, in the done colour when done is
    // set; the back is black, and position -1 draws no mark. At half progress, pixels 0 to 49 are
    // yellow and pixel 50 is black.
    const Case cases[] = {
        {"nothing yet", 0, false, -1, {{0, kBlack}, {99, kBlack}}, kBlack},
        {"half downloaded", 0.5, false, -1, {{0, kYellow}, {49, kYellow}, {50, kBlack}}, kYellow},
        {"cached", 1, true, -1, {{0, kGreen}, {99, kGreen}}, kGreen},
        // The mark starts at trunc(100 - 6) x 0.5 = 47 and is 6 wide, on the top row only.
        {"mark", 0.25, false, 0.5, {{46, kBlack}, {47, kRed}, {52, kRed}, {53, kBlack}, {0, kYellow}}, kYellow},
        {"mark at the start", 0, false, 0, {{0, kRed}, {5, kRed}, {6, kBlack}}, kBlack},
    };
    for (const Case& c : cases) {
        auto bar = SkyProgressView::create(platform::ui::ProgressViewStyle::Default, {0, 0, 100, 2});
        // A red mark, so the mark's pixels can be told from the yellow tint.
        bar->setMarkColor({1, 0, 0, 1});
        bar->setProgress(c.progress);
        bar->setDone(c.done);
        bar->setPosition(c.position);
        const auto pixels = barPixels(*bar);
        for (const auto& [x, colour] : c.top) EXPECT_EQ(pixels[std::size_t(x)], colour) << c.name << " at " << x;
        EXPECT_EQ(pixels[100], c.bottomLeft) << c.name;
        // Column 50 of the bottom row shows the fill when progress passes half and black
        // otherwise. In the mark case the mark covers 47 to 52 on top, so this proves the mark
        // stays off the bottom row.
        EXPECT_EQ(pixels[100 + 50], c.progress > 0.5 ? c.bottomLeft : kBlack) << c.name << " no mark below";
    }
    // Defaults: yellow tint, red mark, black back, green done; no mark.
    auto plain = SkyProgressView::create(platform::ui::ProgressViewStyle::Default, {0, 0, 100, 2});
    EXPECT_EQ(plain->tintColor(), (Color{1, 1, 0, 1}));
    EXPECT_EQ(plain->doneColor(), (Color{0, 1, 0, 1}));
    // Position -1 is the no-mark default.
    EXPECT_EQ(plain->getPosition(), -1);
    EXPECT_NE(barPixels(*SkyProgressView::create(platform::ui::ProgressViewStyle::Bar, {0, 0, 100, 2}))[0], kBlue + 0);
}

TEST_F(PlayingViewTest, RefreshShowsProgressAndTheMarkOfTheTrackOnScreen) {
    VantoroDelegate delegate;
    auto screen = makeScreen();
    auto player = Player::init();
    delegate.myPlayer = player;
    // readIndex 1 makes track 1 the playing one; only that index gets a mark.
    player->info().readIndex = 1;

    struct Case {
        const char* name;
        int tracks;        // 0: no tracklist
        int index;
        std::int64_t length;
        int bitrate;
        bool cached;
        double progress;
        float position;
        bool currentEnabled;
    };
    // current - offset = 57600 bytes downloaded, readoff 28800 played.
    const Case cases[] = {
        {"no tracklist", -1, 0, 115200, 128, false, 0, -1, false},
        {"no tracks", 0, 0, 115200, 128, false, 0, -1, false},
        {"index past the tracks", 3, 3, 115200, 128, false, 0, -1, false},
        {"the playing track", 3, 1, 115200, 128, false, 0.5, 0.25, false},
        {"another track", 3, 2, 115200, 128, false, 0.5, -1, true},
        {"unknown length at 128 kbit/s", 3, 1, kUnknownLength, 128, false, 57600.0 / (128 * 115200),
         float(28800.0 / (128 * 115200)), false},
        {"a cached track", 3, 2, 115200, 128, true, 1, -1, true},
        {"no length", 3, 1, 0, 128, false, 0, -1, false},
    };
    // With length 115200, progress is 57600 / 115200 = 0.5 and the mark is at 28800 / 115200 =
    // 0.25. With the unknown length the divisor is 128 × 115200 = 14,745,600, so progress is about
    // 0.0039. A zero length gives neither, and a cached track fills to 1.
    for (const Case& c : cases) {
        // A negative count gives no tracklist at all; 0 gives an empty one.
        screen->currentTracklist = c.tracks < 0 ? nullptr : tracklist(c.tracks);
        screen->currentIndex = c.index;
        // Both flags are reset before each refresh, so the expected values come from this refresh
        // alone.
        screen->myCoverCurrent->setEnabled(false);
        screen->myProgress->setDone(false);
        if (screen->currentTracklist) {
            for (const auto& track : screen->currentTracklist->tracks()) {
                track->length = c.length;
                track->bitrate = c.bitrate;
                track->offset = 1000;
                track->current = 1000 + 57600;
                track->readoff = 28800;
                track->cached = c.cached;
            }
        }
        screen->refresh();
        const auto& bar = *screen->myProgress;
        EXPECT_NEAR(bar.progress(), c.progress, 1e-6) << c.name;
        EXPECT_NEAR(bar.position(), c.position, 1e-6) << c.name;
        // Done is expected only for a cached track that the index actually reaches.
        EXPECT_EQ(bar.isDone(), c.cached && c.tracks > c.index) << c.name;
        // The current-cover button is enabled only when a track other than the playing one is on
        // screen.
        EXPECT_EQ(screen->myCoverCurrent->isEnabled(), c.currentEnabled) << c.name;
        // With no track at the index, the centre shows the unknown picture, and the side covers
        // and live marker are hidden.
        if (c.tracks <= c.index) {
            EXPECT_EQ(screen->myCoverCenter->currentPicture(), screen->images.myUnknown) << c.name;
            EXPECT_TRUE(screen->myLive->isHidden() && screen->myCoverLeft->isHidden() && screen->myCoverRight->isHidden())
                << c.name;
        }
    }
}

TEST_F(PlayingViewTest, MetadataLineOfATrack) {
    struct Case {
        const char* name;
        const char* artist;
        const char* title;
        const char* album;
        bool listened;
        bool delayed;
        bool skyback;
        std::optional<std::string> text;
    };
    // Artist, title and album are joined with ' - ', skipping empty parts. Not listened or delayed
    // gives the hint text, and no artist with not listened gives an empty line. A go-back
    // (skyback) track shows its names even if not listened, but without an artist gives no text at
    // all.
    const Case cases[] = {
        {"all three", "A", "T", "L", true, false, false, "A - T - L"},
        {"artist and title", "A", "T", "", true, false, false, "A - T"},
        {"artist and album", "A", "", "L", true, false, false, "A - L"},
        {"artist alone", "A", "", "", true, false, false, "A"},
        {"not listened", "A", "T", "L", false, false, false, "Tracks become available as you listen."},
        {"delayed", "A", "T", "L", true, true, false, "Tracks become available as you listen."},
        {"nothing known", "", "T", "L", false, false, false, ""},
        {"a go-back track not listened", "A", "T", "", false, false, true, "A - T"},
        {"a go-back track without artist", "", "T", "L", false, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        auto track = makeTrack(c.artist, c.title, c.album);
        track->listened = c.listened;
        track->delayed = c.delayed;
        track->skyback = c.skyback;
        EXPECT_EQ(PlayingView::metadataText(*track), c.text) << c.name;
    }
}

TEST_F(PlayingViewTest, TimelineOfACachedTrackCountsTheStationsShortSeconds) {
    struct Case {
        const char* name;
        bool cached;
        int bitrate;
        std::int64_t length;
        const char* title;
        const char* text;
    };
    // Only a cached track with a usable bit rate and a title gets a time: 40000 × 128 = 5,120,000
    // bytes at 128 gives 'Song (5:19)'. Not cached, or a bit rate of 0 or 99999, gives the bare
    // title, and no title gives an empty line.
    const Case cases[] = {
        {"cached, 312 s of bytes", true, 128, 40000 * 128, "Song", "Song (5:19)"},
        {"not cached", false, 128, 40000 * 128, "Song", "Song"},
        {"no bit rate", true, 0, 40000 * 128, "Song", "Song"},
        {"any bit rate", true, 99999, 40000 * 128, "Song", "Song"},
        {"no title", true, 128, 40000 * 128, "", ""},
    };
    for (const Case& c : cases) {
        auto track = makeTrack("A", c.title, "");
        track->cached = c.cached;
        track->bitrate = c.bitrate;
        track->length = c.length;
        EXPECT_EQ(PlayingView::addTimeline(*track), c.text) << c.name;
    }
}

TEST_F(PlayingViewTest, ALongMetadataLineShrinksThenPans) {
    auto screen = makeScreen();
    screen->currentTracklist = tracklist(1);
    struct Case {
        const char* name;
        double widthAt16;
        double widthAt15;
        double finalSize;
        bool pans;
    };
    // The line has 320 points. 300 fits at 16. 340 at 16 is 20 over and 318 fits at 15, so it
    // shrinks. 360 is 40 over, stays at 16 and pans. 345 moves to 15 and, at 330, still pans.
    const Case cases[] = {
        {"fits", 300, 280, 16, false},
        {"20 points too wide at 16, fits at 15", 340, 318, 15, false},
        {"40 points too wide", 360, 338, 16, true},
        {"too wide even at 15", 345, 330, 15, true},
    };
    for (const Case& c : cases) {
        measureWidth = [&c](const std::string&, double size) { return size == 16 ? c.widthAt16 : c.widthAt15; };
        // Set before each repaint so that the unchanged text is laid out again with this case's
        // widths; the end of the test shows that unchanged text is otherwise not measured.
        screen->bRotated = true;
        screen->repaint();
        const auto& label = *screen->myMetadata;
        EXPECT_EQ(label.fontSize(), c.finalSize) << c.name;
        const auto keys = screen->myScroller->animationKeys();
        if (c.pans) {
            ASSERT_EQ(keys, std::vector<std::string>{"pan"}) << c.name;
            EXPECT_EQ(label.alignment(), platform::ui::TextAlignment::Left) << c.name;
            // The pan reaches label width - 320 halfway through its first 10 s cycle.
            platform::RunLoop::useVirtualClock(true);
            screen->myScroller->addOffsetAnimation("pan", {label.frame().width - 320, 0}, 5.0, true, 500000);
            platform::RunLoop::pump(5.0);
            EXPECT_NEAR(screen->myScroller->contentOffset().x, label.frame().width - 320, 0.5) << c.name;
            platform::RunLoop::pump(5.0);
            EXPECT_NEAR(screen->myScroller->contentOffset().x, 0, 0.5) << c.name;
            platform::RunLoop::useVirtualClock(false);
        } else {
            EXPECT_TRUE(keys.empty()) << c.name;
            // A fitting line is centred across the full 320-point width, 3 points from the top.
            EXPECT_EQ(label.frame(), (Rect{0, 3, 320, 20})) << c.name;
            EXPECT_EQ(label.alignment(), platform::ui::TextAlignment::Center) << c.name;
        }
    }
    // The same text again changes nothing; a new one is laid out afresh.
    measured.clear();
    screen->repaint();
    EXPECT_TRUE(measured.empty());
    // Changes only the case of 'Artist 0'.
    screen->currentTracklist->trackAt(0)->artist.set("ARTIST 0");
    screen->repaint();
    EXPECT_TRUE(measured.empty()) << "compared without regard to case";
}

TEST_F(PlayingViewTest, RepaintShowsSideCoversAndTheLiveMarkerWhereTheyBelong) {
    auto screen = makeScreen();
    struct Case {
        const char* name;
        int tracks;
        int index;
        bool unknownLength;
        bool shoutcast;
        bool offline;
        bool left;
        bool right;
        bool live;
    };
    // The left cover shows for any index above 0, the right for any below the last. The live
    // marker shows only on the last track, when its length is unknown or the list is a shoutcast,
    // and not when the screen is offline.
    const Case cases[] = {
        {"first of three", 3, 0, false, false, false, false, true, false},
        {"middle", 3, 1, true, false, false, true, true, false},
        {"last, known length", 3, 2, false, false, false, true, false, false},
        {"last, unknown length", 3, 2, true, false, false, true, false, true},
        {"last of a shoutcast", 3, 2, false, true, false, true, false, true},
        {"last, unknown length, offline", 3, 2, true, false, true, true, false, false},
        {"the only track, unknown length", 1, 0, true, false, false, false, false, true},
        {"the only track", 1, 0, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        screen->currentTracklist = tracklist(c.tracks);
        screen->currentTracklist->shoutcasting = c.shoutcast;
        // 1000 bytes stands for a known length.
        for (const auto& track : screen->currentTracklist->tracks()) track->length = c.unknownLength ? kUnknownLength : 1000;
        screen->currentIndex = c.index;
        screen->bOffline = c.offline;
        screen->repaint();
        EXPECT_EQ(!screen->myCoverLeft->isHidden(), c.left) << c.name;
        EXPECT_EQ(!screen->myCoverLeftMirror->isHidden(), c.left) << c.name;
        EXPECT_EQ(!screen->myCoverRight->isHidden(), c.right) << c.name;
        EXPECT_EQ(!screen->myCoverRightMirror->isHidden(), c.right) << c.name;
        EXPECT_EQ(!screen->myLive->isHidden(), c.live) << c.name;
        const auto& covers = screen->currentTracklist->tracks();
        // The centre shows the picture of the track at the index, and the sides show its
        // neighbours'.
        EXPECT_EQ(screen->myCoverCenter->currentPicture(), covers[std::size_t(c.index)]->original.get()) << c.name;
        if (c.left) {
            EXPECT_EQ(screen->myCoverLeft->picture(), covers[std::size_t(c.index - 1)]->original.get()) << c.name;
        }
        if (c.right) {
            EXPECT_EQ(screen->myCoverRight->picture(), covers[std::size_t(c.index + 1)]->original.get()) << c.name;
        }
        ASSERT_TRUE(screen->myCoverMirror->picture()) << c.name;
        EXPECT_EQ(screen->myCoverMirror->picture()->height(), 8) << c.name << ": the cover is 8 rows, fewer than 26";
    }
}

TEST(PlayingViewMirror, BottomRowsUpsideDownFadingFromOpaqueToClear) {
    // 4 wide, 40 rows: row y has blue y + 1, all opaque.
    auto cover = std::make_shared<Image>(4, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 4; ++x) cover->setPixel(x, y, 0xff000000u | std::uint32_t(y + 1));
    // Asks for 26 rows of the 40.
    const auto mirror = PlayingView::getMirrorImage(cover, 26);
    ASSERT_TRUE(mirror);
    ASSERT_EQ(mirror->width(), 4);
    ASSERT_EQ(mirror->height(), 26);
    // Its top row is the cover's bottom row, fully there; its last row is clear.
    EXPECT_EQ(mirror->pixel(0, 0), cover->pixel(0, 39));
    EXPECT_EQ(mirror->pixel(3, 25), 0u);
    // Above any 8-bit alpha, so row 0 passes the first strictly-less check.
    unsigned previousAlpha = 256;
    for (int y = 0; y < 26; ++y) {
        const unsigned alpha = mirror->pixel(1, y) >> 24;
        EXPECT_LT(alpha, previousAlpha) << "row " << y << " fades further";
        previousAlpha = alpha;
        // Premultiplied blue of cover row 39 - y, faded by the same amount as alpha.
        EXPECT_NEAR(double(mirror->pixel(1, y) & 0xff), (40 - y) * alpha / 255.0, 1) << "row " << y;
    }
    // No cover gives no mirror.
    EXPECT_FALSE(PlayingView::getMirrorImage(nullptr, 26));
}

TEST_F(PlayingViewTest, ImagesComeFromTheApplicationFolderBeforeTheBundle) {
    AppConfig config;
    // The application's own images live in <appDirectory>/_vantoro; a 3 by 5 blue live.png is
    // placed there.
    config.appDirectory = (documents.root() / "app").string();
    std::filesystem::create_directories(std::filesystem::path(config.appDirectory) / "_vantoro");
    ASSERT_TRUE(testkit::writePngPicture(std::filesystem::path(config.appDirectory) / "_vantoro" / "live.png", 3, 5,
                                         [](int, int) { return testkit::Rgba{0, 0, 255, 255}; }));
    auto screen = PlayingView::init();
    screen->getBackgrounds(&config);
    ASSERT_TRUE(screen->images.myLiveImage);
    // 0xff0000ff is opaque blue as ARGB, so the picture came from the application folder.
    EXPECT_EQ(screen->images.myLiveImage->pixel(1, 1), 0xff0000ffu);
    // Loaded once: a later application's image does not replace it.
    ASSERT_TRUE(testkit::writePngPicture(std::filesystem::path(config.appDirectory) / "_vantoro" / "live.png", 2, 2,
                                         [](int, int) { return testkit::Rgba{255, 0, 0, 255}; }));
    screen->getBackgrounds(&config);
    // Still the 3-wide first picture, not the new 2 by 2 one.
    EXPECT_EQ(screen->images.myLiveImage->width(), 3);
}

TEST_F(PlayingViewTest, TheShippedBundleHoldsEveryImageOfTheScreen) {
    // Points bundle lookups at the built resources. getBackgrounds(nullptr) passes no application
    // folder, so every image must come from the bundle.
    platform::Bundle::setMainResources(testkit::paths::builtBundle());
    auto screen = PlayingView::init();
    screen->getBackgrounds(nullptr);
    const auto& images = screen->images;
    // All 17 images of the screen; each must be loaded and non-empty.
    const PlayingView::ImagePointer all[] = {
        images.myLiveImage,  images.myBackPort,    images.myBackLand,   images.myLoading,     images.myUnknown,
        images.myUnavailable, images.mySkyBack,    images.mySkyLive,    images.myPauseImage,  images.myPrevImage,
        images.myNextImage,  images.myPlayImage,   images.myStopImage,  images.mySleepImage,  images.myCurrentImage,
        images.myBackImage,  images.mySleepOnImage};
    for (std::size_t i = 0; i < std::size(all); ++i) EXPECT_TRUE(all[i] && !all[i]->empty()) << "image " << i;
    // 320 and 525 match the portrait screen width and the landscape background frame width in
    // LayoutOfEveryElementInBothOrientations.
    EXPECT_EQ(images.myBackPort->width(), 320);
    EXPECT_EQ(images.myBackLand->width(), 525);
}

TEST_F(PlayingViewTest, TheFirstScreenSetsTheServiceValuesAndHintsComeFromTheDefaults) {
    VantoroDelegate delegate;
    delegate.whiteLabel = "WL=OTHER";
    delegate.myPlayer = Player::init();
    // A player and the Click default are set before the first init, to see what init does with
    // each.
    platform::UserDefaults::standard().setBool("Click", true);
    auto first = PlayingView::init();
    EXPECT_FALSE(delegate.myPlayer) << "a new screen starts without a player";
    EXPECT_TRUE(first->bWarnClick);
    EXPECT_FALSE(first->bWarnSkip);
    // The second screen is made under another white label, yet the current screen and the service
    // values both stay those of the first.
    delegate.whiteLabel = "WL=LATER";
    auto second = PlayingView::init();
    EXPECT_EQ(PlayingView::currentPlayingView(), first);
    const auto values = PlayingView::serviceValues();
    EXPECT_EQ(values.strWhite, "WL=OTHER");
    EXPECT_EQ(values.strUID, "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(values.strCommand, "/external/ClientServices.aspx");
    EXPECT_EQ(values.strSpeed, "&SPEED=UNK");
    EXPECT_EQ(values.strVers, "1.0");
    EXPECT_EQ(values.strBase, VantoroDelegate::baseDirectory());
    // The screen allows rotating to landscape left.
    EXPECT_TRUE(PlayingView::shouldAutorotateToInterfaceOrientation(InterfaceOrientationLandscapeLeft));
}

}  // namespace
