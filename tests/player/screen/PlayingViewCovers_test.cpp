// Cover art of the player screen against the loopback server: the download, the file kept
// beside the track files, the delayed scaling, the failures and what each cover position shows.
#include "player/screen/PlayingView.h"

#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "player/engine/Player.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"
#include "testkit/LoopbackServer.h"
#include "testkit/OffMainThread.h"
#include "testkit/RefusedAddress.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using platform::RunLoop;
using platform::ui::Image;
namespace fs = std::filesystem;

namespace {

// Gives the station folder its name, which is why basealbum below contains "/7/".
constexpr int kStation = 7;

std::shared_ptr<Image> solidPicture(std::uint32_t argb, int width, int height) {
    auto image = std::make_shared<Image>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image->setPixel(x, y, argb);
    return image;
}

// An encoded PNG of the given size in a single colour.
std::string pngOf(int width, int height) { return solidPicture(0xff3366ccu, width, height)->encodePng(); }

class PlayingViewCoversTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Workers post what they changed; a pump of no time then runs it all.
        RunLoop::useVirtualClock(true);
        screen = PlayingView::init();
        screen->createViews();
        // Each placeholder its own picture, so the tests can tell them apart.
        auto& images = screen->images;
        images.myLoading = solidPicture(0xff000001u, 4, 4);
        images.myUnknown = solidPicture(0xff000002u, 4, 4);
        images.myUnavailable = solidPicture(0xff000003u, 4, 4);
        images.mySkyBack = solidPicture(0xff000004u, 4, 4);
        images.mySkyLive = solidPicture(0xff000005u, 4, 4);
        // One listened track, song-1 of station 7, so its cover file is song-1.x in the station
        // folder.
        list = std::make_shared<XMLTracklist>();
        list->stationid = kStation;
        track = std::make_shared<XMLTrack>();
        track->stationid = kStation;
        track->guidSong.set("song-1");
        track->listened = true;
        list->appendChild(track);
        screen->currentTracklist = list;
        screen->currentIndex = 0;
    }

    void TearDown() override {
        // Back to the real clock, shared PlayingView state reset, and the temporary documents'
        // work finished, before the next test.
        RunLoop::useVirtualClock(false);
        PlayingView::resetForTests();
        documents.finishWork();
    }

    // The same folder the track files of station 7 live in.
    fs::path stationFolder() const { return documents.documents() / Player::kListenerFolder / std::to_string(kStation); }
    fs::path coverFile() const { return stationFolder() / "song-1.x"; }

    // Runs the worker for the track and waits until it and the drawing it asked for are done.
    void fetchCover() {
        screen->startCoverWorker(track);
        waitForWorkers();
    }

    static void waitForWorkers() {
        // Waits in real time, up to 30 seconds, until no worker thread runs. pump(0) then runs
        // whatever the workers posted without moving the virtual clock.
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([] { return platform::Threads::running() == 0; }, 30));
        RunLoop::pump(0);
    }

    PlayingView::ImagePointer centreCover() const { return screen->myCoverCenter->currentPicture(); }

    testkit::TempDocuments documents;
    testkit::LoopbackServer server;
    std::shared_ptr<PlayingView> screen;
    std::shared_ptr<XMLTracklist> list;
    std::shared_ptr<XMLTrack> track;
};

TEST_F(PlayingViewCoversTest, ADownloadedCoverShowsAtOnceAndACoverOfAnotherSizeIsScaledTenSecondsLater) {
    struct Case {
        int side;
        bool scaled;
    };
    // A 300-side download is scaled; a 160-side one already has the cover size.
    for (const Case c : {Case{300, true}, Case{160, false}}) {
        SCOPED_TRACE(c.side);
        const std::string served = pngOf(c.side, c.side);
        server.reply("/cover.png", testkit::CannedReply(200, served, "image/png"));
        // Cleared so the previous case's picture cannot be taken as this case's download.
        track->original.set(nullptr);
        track->imageurl.set(server.url("/cover.png"));
        fetchCover();

        ASSERT_TRUE(track->original.get());
        EXPECT_EQ(track->original.get()->width(), c.side);
        EXPECT_EQ(centreCover(), track->original.get()) << "shown at its own size at once";
        EXPECT_EQ(platform::Files::readFile(coverFile()).value_or(""), served);
        EXPECT_EQ(fs::path(track->albumfile.get()).lexically_normal(), coverFile());
        // basealbum is the path relative to the documents folder.
        EXPECT_EQ(track->basealbum.get(), "/" + std::string(Player::kListenerFolder) + "/7/song-1.x");

        // At 9.9 seconds the picture is still at its downloaded size; 0.2 seconds later, at 10.1,
        // it has been scaled to kCoverSize.
        RunLoop::advance(9.9);
        EXPECT_EQ(track->original.get()->width(), c.side);
        RunLoop::advance(0.2);
        EXPECT_EQ(track->original.get()->width(), PlayingView::kCoverSize);
        EXPECT_EQ(track->original.get()->height(), PlayingView::kCoverSize);
        EXPECT_EQ(centreCover(), track->original.get());
        const std::string kept = platform::Files::readFile(coverFile()).value_or("");
        // When scaled, the file is rewritten with the encoding of the scaled picture; otherwise it
        // keeps the downloaded bytes.
        if (c.scaled) {
            const Image fromFile = Image::read(coverFile());
            EXPECT_EQ(fromFile.width(), PlayingView::kCoverSize);
            EXPECT_EQ(fromFile.height(), PlayingView::kCoverSize);
            EXPECT_EQ(kept, track->original.get()->encodePng()) << "the scaled copy replaces the download";
        } else {
            EXPECT_EQ(kept, served) << "a cover of the cover size is kept as it came";
        }
        // Removed so the next case downloads again.
        fs::remove(coverFile());
    }
}

TEST_F(PlayingViewCoversTest, ScalingAfterTheListsFilesWentLeavesNoCoverBehind) {
    server.reply("/cover.png", testkit::CannedReply(200, pngOf(300, 300), "image/png"));
    track->imageurl.set(server.url("/cover.png"));
    fetchCover();
    ASSERT_TRUE(fs::is_regular_file(coverFile()));
    // The station folder disappears before the delayed scaling runs.
    fs::remove_all(stationFolder());
    RunLoop::advance(10.1);
    EXPECT_EQ(track->original.get()->width(), PlayingView::kCoverSize);
    // Scaling still replaces the picture in memory but does not create the folder again.
    EXPECT_FALSE(fs::exists(stationFolder()));
}

TEST_F(PlayingViewCoversTest, AFailedCoverLosesItsAddressAndShowsUnavailable) {
    const testkit::RefusedAddress refusedAddress;
    const std::string refused = refusedAddress.url("/cover.png");
    struct Case {
        const char* name;
        testkit::CannedReply reply;
        bool useRefused = false;
    };
    // Not found, a server error, an empty body, a refused connection, an HTML page and broken PNG
    // data all count as failures.
    const Case cases[] = {
        {"not found", testkit::CannedReply(404, pngOf(8, 8), "image/png")},
        {"server error", testkit::CannedReply(500, pngOf(8, 8), "image/png")},
        {"empty", testkit::CannedReply(200, "", "image/png")},
        {"refused", testkit::CannedReply(200), true},
        {"html page", testkit::CannedReply(200, "<html><body>Not here</body></html>", "text/html")},
        {"garbage", testkit::CannedReply(200, std::string("\x89PNG\r\n\x1a\n garbage \x01\x02", 20), "image/png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("/cover.png", c.reply);
        track->imageurl.set(c.useRefused ? refused : server.url("/cover.png"));
        // Before the fetch, an address with no picture shows the loading placeholder.
        screen->repaint();
        EXPECT_EQ(centreCover(), screen->images.myLoading) << "loading while the cover is expected";
        fetchCover();
        // The address is cleared so the cover is not requested again, and nothing is left in
        // memory or on disk.
        EXPECT_EQ(track->imageurl.get(), "");
        EXPECT_FALSE(track->original.get());
        EXPECT_EQ(track->albumfile.get(), "");
        EXPECT_FALSE(fs::exists(coverFile()));
        EXPECT_EQ(centreCover(), screen->images.myUnavailable);
    }
}

TEST_F(PlayingViewCoversTest, ACoverFileOnDiskIsReadWithoutARequestUnlessItNoLongerDecodes) {
    server.reply("/cover.png", testkit::CannedReply(200, pngOf(160, 160), "image/png"));
    // The folder is created so the cover file can be written before any fetch.
    fs::create_directories(stationFolder());
    struct Case {
        const char* name;
        std::string onDisk;
        std::size_t requests;
        int width;
    };
    // A file that decodes is used as it is (40 wide, no request). One that does not decode causes
    // one download (160 wide).
    const Case cases[] = {
        {"saved cover", pngOf(40, 30), 0, 40},
        {"damaged file", "not a picture", 1, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests are counted per case, since the server keeps every request.
        const auto before = server.requests().size();
        ASSERT_TRUE(platform::Files::writeAtomic(coverFile(), c.onDisk));
        track->original.set(nullptr);
        track->imageurl.set(server.url("/cover.png"));
        fetchCover();
        EXPECT_EQ(server.requests().size() - before, c.requests);
        ASSERT_TRUE(track->original.get());
        EXPECT_EQ(track->original.get()->width(), c.width);
        EXPECT_EQ(centreCover(), track->original.get());
    }
}

TEST_F(PlayingViewCoversTest, AHostileCacheIdKeepsTheCoverInItsStationFolder) {
    server.reply("/cover.png", testkit::CannedReply(200, pngOf(160, 160), "image/png"));
    // Ids that climb out of, or bypass, the folder. Each must still give a .x file in the station
    // folder.
    for (const char* hostile : {"../../../escape", "/tmp/escape", "a/../../escape", ".."}) {
        SCOPED_TRACE(hostile);
        track->guidSong.set(hostile);
        track->imageurl.set(server.url("/cover.png"));
        fetchCover();
        const fs::path kept = fs::path(track->albumfile.get()).lexically_normal();
        EXPECT_EQ(kept.parent_path(), stationFolder());
        EXPECT_TRUE(fs::is_regular_file(kept));
        EXPECT_EQ(kept.extension(), ".x");
        // The same id gives the same file, as for the track file beside it.
        EXPECT_EQ(kept.stem().string(), Player::trackFileName(*track));
    }
    // Four ids give four separate .x files. Every one is in the station folder, and nothing was
    // written at the absolute path.
    std::vector<fs::path> written;
    for (const auto& entry : fs::recursive_directory_iterator(documents.root()))
        if (entry.is_regular_file() && entry.path().extension() == ".x") written.push_back(entry.path());
    EXPECT_EQ(written.size(), 4u);
    for (const auto& file : written) EXPECT_EQ(file.parent_path(), stationFolder());
    EXPECT_FALSE(fs::exists("/tmp/escape.x"));
}

TEST_F(PlayingViewCoversTest, TheWorkerKeepsItsTrackWhenTheListDropsIt) {
    std::mutex mutex;
    std::condition_variable changed;
    bool requested = false;
    bool released = false;
    // Runs on the server's thread. It signals that the request arrived, then holds the reply until
    // the test releases it.
    server.handle("/cover.png", [&](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        std::unique_lock hold(mutex);
        requested = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
        reply = testkit::CannedReply(200, pngOf(160, 160), "image/png");
    });
    track->imageurl.set(server.url("/cover.png"));
    std::weak_ptr<XMLTrack> watched = track;
    screen->startCoverWorker(track);
    {
        std::unique_lock hold(mutex);
        // The worker is now waiting on the network.
        changed.wait(hold, [&] { return requested; });
    }
    // Every reference the test held is dropped while the download is blocked.
    screen->currentTracklist.reset();
    list.reset();
    track.reset();
    {
        std::lock_guard hold(mutex);
        released = true;
    }
    changed.notify_all();
    waitForWorkers();
    EXPECT_TRUE(fs::is_regular_file(coverFile()));
    // The file is still written. The weak pointer expires only after the worker ends, so the
    // worker held the track until then and then let it go.
    EXPECT_TRUE(watched.expired()) << "the worker let go of the track";
}

TEST_F(PlayingViewCoversTest, WhatACoverPositionShows) {
    const auto listCover = solidPicture(0xff0000aau, 4, 4);
    const auto ownCover = solidPicture(0xff00aa00u, 4, 4);
    const auto& images = screen->images;
    struct Case {
        const char* name;
        std::function<void(XMLTracklist&, XMLTrack&)> setUp;
        PlayingView::ImagePointer expected;
    };
    // The order gives precedence. Go live and go back use their placeholders even with a cover.
    // Delayed and unlistened tracks show unknown. Then comes the track's own cover, then the
    // list's image, but only for podcasts and video lists. Then loading while an address waits,
    // and otherwise unavailable.
    const Case cases[] = {
        {"go live", [](auto&, auto& t) { t.skylive = true; }, images.mySkyLive},
        {"go back with a cover address",
         [&](auto&, auto& t) {
             t.skyback = true;
             t.imageurl.set("http://covers/1.png");
             t.original.set(ownCover);
         },
         images.mySkyBack},
        {"delayed", [&](auto&, auto& t) { t.delayed = true; t.original.set(ownCover); }, images.myUnknown},
        {"not listened", [&](auto&, auto& t) { t.listened = false; t.original.set(ownCover); }, images.myUnknown},
        {"own cover", [&](auto&, auto& t) { t.original.set(ownCover); }, ownCover},
        {"podcast's image", [&](auto& l, auto&) { l.podcasting = true; l.original.set(listCover); }, listCover},
        {"video list's image", [&](auto& l, auto&) { l.video = true; l.original.set(listCover); }, listCover},
        {"a station's image is not a track's", [&](auto& l, auto&) { l.original.set(listCover); }, images.myUnavailable},
        {"podcast image expected", [](auto& l, auto&) { l.podcasting = true; l.imageurl.set("http://covers/p.png"); },
         images.myLoading},
        {"cover expected", [](auto&, auto& t) { t.imageurl.set("http://covers/1.png"); }, images.myLoading},
        {"no cover", [](auto&, auto&) {}, images.myUnavailable},
    };
    for (const auto& c : cases) {
        auto caseList = std::make_shared<XMLTracklist>();
        auto caseTrack = std::make_shared<XMLTrack>();
        caseTrack->listened = true;
        caseList->appendChild(caseTrack);
        c.setUp(*caseList, *caseTrack);
        screen->currentTracklist = caseList;
        // The chosen image and the centre cover after a repaint have to match.
        EXPECT_EQ(screen->getImageForTrack(caseTrack), c.expected) << c.name;
        screen->repaint();
        EXPECT_EQ(centreCover(), c.expected) << c.name << " (centre cover)";
    }
    // A null track gives no image.
    EXPECT_FALSE(screen->getImageForTrack(nullptr));
}

TEST_F(PlayingViewCoversTest, ReturningToTheForegroundFetchesTheMissingCoversOfAnOnlineList) {
    server.reply("/a.png", testkit::CannedReply(200, pngOf(160, 160), "image/png"));
    server.reply("/b.png", testkit::CannedReply(200, pngOf(160, 160), "image/png"));
    track->imageurl.set(server.url("/a.png"));
    auto loaded = std::make_shared<XMLTrack>();
    loaded->imageurl.set(server.url("/b.png"));
    loaded->original.set(solidPicture(0xff000000u, 4, 4));
    auto bare = std::make_shared<XMLTrack>();
    list->appendChild(loaded);
    list->appendChild(bare);

    // An offline list fetches nothing.
    list->offline = true;
    screen->getAllCovers();
    waitForWorkers();
    EXPECT_TRUE(server.requests().empty()) << "an offline list plays from its files";

    list->offline = false;
    screen->getAllCovers();
    waitForWorkers();
    const auto requests = server.requests();
    // Only the track with an address and no picture is fetched. loaded already has a picture, and
    // bare has no address.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/a.png");
    EXPECT_TRUE(track->original.get());
}

TEST_F(PlayingViewCoversTest, ScalingGivesTheCoverAndIconSizes) {
    const Image wide = *solidPicture(0xffff0000u, 300, 120);
    // A 300 by 120 picture becomes a 160 by 160 cover and a 60 by 60 icon, and the centre keeps
    // the fill colour.
    const auto cover = screen->scaleImage(wide);
    const auto icon = screen->scaleIcon(wide);
    EXPECT_EQ(cover->width(), 160);
    EXPECT_EQ(cover->height(), 160);
    EXPECT_EQ(icon->width(), 60);
    EXPECT_EQ(icon->height(), 60);
    EXPECT_EQ(cover->pixel(80, 80), 0xffff0000u);
}

TEST_F(PlayingViewCoversTest, TheImageWorkerFetchesTheAddress) {
    // The worker runs off the main thread and asks for the address exactly once.
    testkit::offMainThread([&] {
        PlayingView::imageWorker(server.url("/ad.png"));
        return true;
    });
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/ad.png");
}

}  // namespace
