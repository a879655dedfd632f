// The media names of the PhoneGap 1.x page interface.
#include "PageInterface.h"

using nlohmann::json;

namespace {

// Adds nothing to PageInterfaceTest. It only groups the media checks.
class PageMediaTest : public PageInterfaceTest {};

TEST_F(PageMediaTest, MediaHasTheDocumentedNamesAndConstants) {
    // Each listed method must be a function on Media.prototype. The streamed name identifies the
    // one that is missing.
    for (const char* method : {"play", "pause", "stop", "seekTo", "release", "getDuration", "getCurrentPosition",
                               "startRecord", "stopRecord"}) {
        EXPECT_EQ(page.value(std::string("typeof Media.prototype.") + method), "function") << method;
    }
    // Each pair is a page expression and the JSON value it must produce. MEDIA_MSG is indexed by
    // the state constants, so MEDIA_MSG[2] is "Running".
    expectValues({
        {"[Media.MEDIA_NONE, Media.MEDIA_STARTING, Media.MEDIA_RUNNING, Media.MEDIA_PAUSED, Media.MEDIA_STOPPED]",
         {0, 1, 2, 3, 4}},
        {"Media.MEDIA_MSG", {"None", "Starting", "Running", "Paused", "Stopped"}},
        // The web engine's own MediaError is replaced, with its HTML5 name for 4 kept.
        {"[MediaError.MEDIA_ERR_NONE_ACTIVE, MediaError.MEDIA_ERR_ABORTED, MediaError.MEDIA_ERR_NETWORK,"
         " MediaError.MEDIA_ERR_DECODE, MediaError.MEDIA_ERR_NONE_SUPPORTED, MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED]",
         {0, 1, 2, 3, 4, 4}},
        {"new MediaError()", {{"code", nullptr}, {"message", ""}}},
        {"new MediaError(2, 'lost')", {{"code", 2}, {"message", "lost"}}},
        {"new Media('a.wav').getDuration()", -1},
    });
}

TEST_F(PageMediaTest, AnErrorReportIsAMediaError) {
    // The empty source name and the null success callback leave only the error callback to run.
    runInPage("var heard = null; var m = new Media('', null, function (e) {"
        " heard = [e instanceof MediaError, e.code === MediaError.MEDIA_ERR_ABORTED]; });");
    // Calling the container's status function for this media's id, with 9 and 1, must reach the
    // error callback as a MediaError whose code is MEDIA_ERR_ABORTED.
    runInPage("PhoneGap.Media.onStatus(m.id, 9, 1);");
    EXPECT_EQ(page.value("heard"), json({true, true}));
}

}  // namespace
