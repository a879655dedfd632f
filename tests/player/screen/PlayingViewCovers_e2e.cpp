// Covers in the running container: a page's command puts a tracklist with cover addresses on
// the player screen and pushes it; back from the background, the screen fetches the covers
// from the loopback server and the window shows them.
#include "player/PlayerScreenApplication.h"

#include "core/app/VantoroDelegate.h"
#include "core/views/VantoroViewController.h"
#include "platform/ui/GtkBackend.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"
#include "player/screen/PlayingView.h"
#include "shell/VTApplication.h"
#include "testkit/BuildPaths.h"
#include "testkit/Screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A 300 by 300 PNG filled with one colour. The final screenshot check looks for that colour in the
// centre cover.
std::string greenPng() {
    platform::ui::Image picture(300, 300);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, 0xff00c000u);
    return picture.encodePng();
}

// The player command's part, as far as covers need it: a tracklist whose tracks carry the
// page's cover addresses, and the push.
class CoverScreenProbe : public VantoroCommand {
public:
    // Each argument becomes one listened track of station 42, with that argument as its cover
    // address. The backgrounds are loaded from the config before the views are made, so the
    // placeholder images exist when the screen is pushed.
    void show(const Arguments& arguments, const Options&) {
        const auto shown = screen();
        shown->getBackgrounds(VantoroDelegate::sharedDelegate()->config().get());
        shown->createViews();
        auto list = std::make_shared<XMLTracklist>();
        list->stationid = 42;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            auto track = std::make_shared<XMLTrack>();
            track->stationid = 42;
            track->guidSong.set("cover-" + std::to_string(i));
            track->artist.set("Artist " + std::to_string(i));
            track->listened = true;
            track->imageurl.set(arguments.at(i));
            list->appendChild(track);
        }
        shown->currentTracklist = list;
        shown->currentIndex = 0;
        // The page's listener for the show event reports back after this push.
        VantoroViewController::masterViewController()->pushPlayerView();
    }
};

class PlayingViewCoversE2E : public PlayerScreenApplication {
protected:
    // Sends the window's minimised state through GTK and pumps until the delegate's bInBackground
    // matches, which proves the state went all the way through.
    void minimizeWindow(bool minimized) {
        tolbin::test::sendMinimized(platform::ui::gtkWindowOf(*delegate->window), minimized);
        ASSERT_TRUE(tolbin::test::pumpUntil([&] { return delegate->bInBackground == minimized; }))
            << "the window's state never reached the delegate";
    }
};

TEST_F(PlayingViewCoversE2E, BackFromTheBackgroundTheScreenFetchesAndShowsTheCovers) {
    testkit::LoopbackServer covers;
    covers.reply("/green.png", testkit::CannedReply(200, greenPng(), "image/png"));
    const std::string green = covers.url("/green.png");
    const std::string missing = covers.url("/missing.png");
    // The application ships its own placeholders, which the screen prefers to the container's.
    for (const char* name : {"loading", "artwork_unavailable"}) {
        const std::string file = std::string(name) + ".png";
        bundle.packageFiles["_vantoro/" + file] =
            platform::Files::readFile(testkit::paths::builtBundle() / file).value_or("");
    }
    // Lets the page call CoverScreenProbe.show through Vantoro.exec.
    CommandRegistry::registerClass<CoverScreenProbe>("CoverScreenProbe", {{"show", &CoverScreenProbe::show}});
    // The page listens for the show event first, then asks for a screen with two covers: one the
    // server has and one it was given no reply for.
    run(R"JS(
        document.addEventListener('vantoro.player.show', function () { report('event', 'show'); });
        Vantoro.exec('CoverScreenProbe', 'show', [')JS" +
        green + "', '" + missing + R"JS(']);
    )JS");
    ASSERT_FALSE(waitFor("event").is_null()) << "the page never heard of the screen";
    const auto shown = screen();
    ASSERT_TRUE(shown->images.myLoading && shown->images.myUnavailable);
    // The centre shows the loading placeholder because a cover address exists but nothing has been
    // fetched.
    EXPECT_EQ(shown->myCoverCenter->currentPicture(), shown->images.myLoading) << "covers are expected";
    // Just showing the screen fetches no covers.
    EXPECT_TRUE(covers.requests().empty());

    // The window's minimise and restore reach the delegate through the application object.
    VTApplication application(*delegate);
    minimizeWindow(true);
    minimizeWindow(false);
    const auto first = shown->currentTracklist->trackAt(0);
    const auto second = shown->currentTracklist->trackAt(1);
    // The centre cover has to be the first track's downloaded original, and the right cover the
    // unavailable placeholder for the second track.
    ASSERT_TRUE(tolbin::test::pumpUntil([&] {
        const auto original = first->original.get();
        return original && shown->myCoverCenter->currentPicture() == original &&
               shown->myCoverRight->picture() == shown->images.myUnavailable;
    })) << "the covers never showed";
    // The failed cover's address is cleared, so it is not requested again.
    EXPECT_EQ(second->imageurl.get(), "") << "a missing cover is not asked for again";
    // One request for each cover.
    EXPECT_EQ(covers.requests().size(), 2u);

    auto* peer = static_cast<platform::ui::GtkViewPeer*>(shown->myCoverCenter->peer());
    int x = -1;
    int y = -1;
    // Maps point (80, 80) of the centre cover into the toplevel's coordinates for the screenshot.
    ASSERT_TRUE(gtk_widget_translate_coordinates(peer->widget(), toplevel(), 80, 80, &x, &y));
    EXPECT_TRUE(testkit::pumpUntilShotShows(toplevel(), testkit::artefactsFolder() / "player-cover.png", x, y,
                                                 [](testkit::Rgb seen) {
                                                     // Each channel must be within 40 of the fill colour.
                                                     // The screenshot is saved as player-cover.png among
                                                     // the artefacts.
                                                     return std::abs(seen.r) < 40 && std::abs(seen.g - 192) < 40 &&
                                                            std::abs(seen.b) < 40;
                                                 }))
        << "the centre cover shows the downloaded picture";
}

}  // namespace
