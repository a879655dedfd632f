/*
 * Tests XMLDirectoryReader, which turns a directory document into a tree of XMLDirectory and
 * XMLNode records. Documents are either parsed directly with parseXMLData or served by a
 * LoopbackServer and fetched with parseXMLURL. Parsed trees are checked against a hand-written
 * fixture, field by field, through member-pointer tables. The fetch tests cover redirects, error
 * statuses, stalls, trickles, refused connections, thread start failures and calls from another
 * thread. In every case the old directory must stay unless a whole reply arrived, the activity
 * indicator must be off afterwards, and the main loop must keep turning. The fixture pins the wall
 * clock so every parsed timecode is known, and TearDown joins leftover threads before resetting
 * the run loop.
 */
#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/runtime/WallClock.h"
#include "platform/ui/NetworkActivityIndicator.h"
#include "player/records/XMLDirectoryReader.h"
#include "player/records/XMLNode.h"
#include "testkit/BuildPaths.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RefusedAddress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using platform::RunLoop;
using testkit::CannedReply;
using testkit::LoopbackServer;

namespace {

// Every parsed directory and node timecode is expected to equal this pinned clock value.
constexpr double kPinnedTime = 345678901.5;

// A station directory written by hand in the service's document form.
std::string directoryDocument() {
    // EXPECT rather than ASSERT: a missing fixture yields an empty document, and the test then
    // fails on its contents.
    const auto text = platform::Files::readFile(testkit::paths::fixtures() / "player" / "directory.xml");
    EXPECT_TRUE(text);
    return text.value_or("");
}

// Pairs a member pointer to a text field with its expected value, so one loop can check every
// field through .*.
template <typename Record>
using TextValue = std::pair<Guarded<std::string> Record::*, std::string>;

// What the fixture's "Stations" directory holds.
const TextValue<XMLDirectory> kStationsTexts[] = {
    {&XMLDirectory::dirname, "Stations"},
    {&XMLDirectory::dirprompt, "Pick a station"},
    {&XMLDirectory::dirimg, "http://img.example/stations.png"},
    {&XMLDirectory::dirdesc, "Every station we carry"},
    {&XMLDirectory::dirid, "dir-7"},
    {&XMLDirectory::dirmessage, "Welcome back"},
    {&XMLDirectory::dircolor, "#203040"},
    {&XMLDirectory::dirtitle, "Top Stations"},
    {&XMLDirectory::dirurl, "http://directory.example/top"},
    {&XMLDirectory::dirvalue, "top"},
    {&XMLDirectory::diradimg, "http://ads.example/dir.png"},
    {&XMLDirectory::diricon, "http://img.example/stations-icon.png"},
    {&XMLDirectory::diraddart, "http://ads.example/dir-art.png"},
    {&XMLDirectory::diradid, "dir-ad-3"},
    {&XMLDirectory::dirpid, "pid-12"},
    {&XMLDirectory::dirguideid, "guide-100"},
    {&XMLDirectory::diralign, "center"},
};

// What the fixture's "Rock 'n' Roll" entry holds.
const TextValue<XMLNode> kRockTexts[] = {
    {&XMLNode::nodename, "Rock \"n\" Roll"},
    {&XMLNode::nodedesc, "The \"best\" &amp; more"},
    {&XMLNode::nodeid, "4711"},
    {&XMLNode::nodeurl, "http://directory.example/play?station=4711"},
    {&XMLNode::nodesid, "sid-88"},
    {&XMLNode::nodeplayer, "flash"},
    {&XMLNode::nodeimg, "http://img.example/rock.png"},
    {&XMLNode::nodefav, "yes"},
    {&XMLNode::nodeauthor, "DJ Sam"},
    {&XMLNode::nodecolor, "#ff0000"},
    {&XMLNode::nodebcolor, "#000000"},
    {&XMLNode::nodeskip, "6"},
    {&XMLNode::nodeinfo, "Classic rock around the clock"},
    {&XMLNode::nodetype, "station"},
    {&XMLNode::nodevalue, "rock"},
    {&XMLNode::nodeshout, "http://shout.example:8000/rock"},
    {&XMLNode::nodetitle, "Rock Radio"},
    {&XMLNode::nodeadurl, "http://ads.example/click"},
    {&XMLNode::nodeadimg, "http://ads.example/rock.png"},
    {&XMLNode::nodeicon, "http://img.example/rock-icon.png"},
    {&XMLNode::nodeadid, "node-ad-9"},
    {&XMLNode::nodepath, "/genres/rock"},
    {&XMLNode::nodebanner, "bucket-5"},
    {&XMLNode::nodeadpage, "http://ads.example/page"},
    {&XMLNode::nodepid, "pid-34"},
    {&XMLNode::nodeguideid, "guide-200"},
    {&XMLNode::nodeaddart, "http://ads.example/rock-art.png"},
    {&XMLNode::nodeadheight, "60"},
    {&XMLNode::nodeadwidth, "468"},
    {&XMLNode::nodelocal, "local-1"},
    {&XMLNode::nodeminback, "15"},
    {&XMLNode::nodepodcast, "http://pod.example/rock.rss"},
    {&XMLNode::nodeplaylist, "http://lists.example/rock.pls"},
    {&XMLNode::nodeprerollad, "http://ads.example/preroll.mp3"},
    {&XMLNode::nodeprerollheight, "270"},
    {&XMLNode::nodeprerollwidth, "480"},
    {&XMLNode::adbannerzone, "zone-banner"},
    {&XMLNode::adbannerwidth, "320"},
    {&XMLNode::adbannerheight, "50"},
    {&XMLNode::adbannerfreq, "30s"},
    {&XMLNode::adprerollzone, "zone-preroll"},
    {&XMLNode::adprerollwidth, "640"},
    {&XMLNode::adprerollheight, "360"},
    {&XMLNode::adprerollfreq, "1x"},
    {&XMLNode::adpopupzone, "zone-popup"},
    {&XMLNode::adpopupwidth, "300"},
    {&XMLNode::adpopupheight, "250"},
    {&XMLNode::adpopupfreq, "90s"},
    {&XMLNode::adinterzone, "zone-inter"},
    {&XMLNode::adinterwidth, "768"},
    {&XMLNode::adinterheight, "1024"},
    {&XMLNode::adinterfreq, "600s"},
    {&XMLNode::adsignupzone, "zone-signup"},
    {&XMLNode::adsignupwidth, "280"},
    {&XMLNode::adsignupheight, "200"},
    {&XMLNode::adsignupfreq, "3x"},
};

// -80 shows that a sign is kept, and 2, 3 and 4 on the allow and auto fields show that they are
// stored as given rather than reduced to 0 or 1.
const std::pair<std::atomic<int> XMLNode::*, int> kRockNumbers[] = {
    {&XMLNode::nodeheight, 90},       {&XMLNode::nodewidth, -80},       {&XMLNode::nodeexpdays, 30},
    {&XMLNode::nodeexpplays, 5},      {&XMLNode::nodebannerfreq, 45},   {&XMLNode::nodeinterfreq, 120},
    {&XMLNode::nodeallowdelete, 1},   {&XMLNode::nodeallowshuffle, 2},  {&XMLNode::nodeautohide, 3},
    {&XMLNode::nodeautoshuffle, 4},   {&XMLNode::noderating, 7},
};

// The fields no attribute fills, which the fixture's "Talk Radio" entry names in attributes.
const Guarded<std::string> XMLNode::* const kUnreadNodeTexts[] = {
    &XMLNode::nodeurlid, &XMLNode::noderawurl, &XMLNode::nodemeta, &XMLNode::noderotator,
    &XMLNode::nodeshouturl, &XMLNode::nodeduration,
};
// Flags that no attribute sets; they must stay false on the Talk Radio node.
const std::atomic<bool> XMLNode::* const kUnreadNodeFlags[] = {
    &XMLNode::nodeoffline, &XMLNode::nodeisLast, &XMLNode::nodeisRecording,
    &XMLNode::nodeisJumping, &XMLNode::nodeisAudioPodcast, &XMLNode::nodeisVideoPodcast,
};

// Each name is prefixed with DIR or NOD so that kind and order are compared together; children of
// any other type are skipped.
std::vector<std::string> namesOf(const XMLObject& parent) {
    std::vector<std::string> names;
    for (const auto& child : parent.children()) {
        if (const auto directory = std::dynamic_pointer_cast<XMLDirectory>(child)) {
            names.push_back("DIR " + directory->dirname.get());
        } else if (const auto node = std::dynamic_pointer_cast<XMLNode>(child)) {
            names.push_back("NOD " + node->nodename.get());
        }
    }
    return names;
}

class DirectoryReading : public ::testing::Test {
protected:
    // Pinning happens before any parse. TearDown releases the clock, waits up to 60 s for the
    // reader's threads, then resets the run loop so timers from one test cannot fire in the next.
    void SetUp() override { platform::WallClock::setForTests(kPinnedTime); }
    void TearDown() override {
        platform::WallClock::releaseForTests();
        EXPECT_TRUE(platform::Threads::joinAll(60));
        RunLoop::resetForTests();
    }

    // Serves the document and reads it through the network, from the main thread.
    std::shared_ptr<XMLDirectory> read(const std::string& document) {
        // The reply is registered before the fetch starts. The returned text is kept in kept_ so
        // tests can compare it with what was served.
        server_.reply("/directory.xml", CannedReply(200, document, "text/xml"));
        kept_ = reader_.parseXMLURL(server_.url("/directory.xml"), true);
        return reader_.directory();
    }

    LoopbackServer server_;
    XMLDirectoryReader reader_;
    std::optional<std::string> kept_;
};

// Only the Stations element becomes the root. Nodes after the Genres directory, including one
// inside an unknown element, still land in the root.
TEST_F(DirectoryReading, NestedDirectoriesFormATreeAndEverythingElseIsLeftOut) {
    const auto root = read(directoryDocument());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->type, XMLObject::kTypeDirectory);
    EXPECT_EQ(root->dirname.get(), "Stations") << "entries before it and directories after it belong nowhere";
    EXPECT_EQ(namesOf(*root), (std::vector<std::string>{"NOD Rock \"n\" Roll", "DIR Genres",
                                                        "NOD Inside an unknown element", "NOD Last Station"}));
    const auto genres = std::dynamic_pointer_cast<XMLDirectory>(root->childAt(1));
    ASSERT_TRUE(genres);
    EXPECT_EQ(namesOf(*genres), (std::vector<std::string>{"DIR Jazz", "NOD Talk Radio"}))
        << "the end of an unknown element closes no directory";
    const auto jazz = std::dynamic_pointer_cast<XMLDirectory>(genres->childAt(0));
    ASSERT_TRUE(jazz);
    EXPECT_EQ(namesOf(*jazz), (std::vector<std::string>{"NOD Jazz FM"}));
    // parseXMLURL returns the document text exactly as served.
    EXPECT_EQ(kept_, directoryDocument());
}

TEST_F(DirectoryReading, EveryDirectoryAttributeFillsItsField) {
    const auto root = read(directoryDocument());
    ASSERT_TRUE(root);
    // (*root).*field picks the field through the member pointer.
    for (const auto& [field, value] : kStationsTexts) EXPECT_EQ(((*root).*field).get(), value);
    EXPECT_EQ(root->dirheight, 480);
    // dirwidth comes from the leading number of its text, and dirversion, whose text has no
    // leading number, reads 0.
    EXPECT_EQ(root->dirwidth, 320) << "the number the text starts with";
    EXPECT_EQ(root->dirversion, 0) << "a text that starts with no number";
    // The timecode is taken from the pinned clock rather than from any attribute.
    EXPECT_EQ(root->dirtimecode, kPinnedTime);
    EXPECT_FALSE(root->dirisRecording) << "no attribute fills it";
    EXPECT_FALSE(root->dirbRefresh) << "no attribute fills it";
}

TEST_F(DirectoryReading, EveryNodeAttributeFillsItsField) {
    const auto root = read(directoryDocument());
    ASSERT_TRUE(root);
    const auto rock = std::dynamic_pointer_cast<XMLNode>(root->childAt(0));
    ASSERT_TRUE(rock);
    EXPECT_EQ(rock->type, XMLObject::kTypeNode);
    // Only "&quot;" turns into a quote, in the name and the description alone.
    for (const auto& [field, value] : kRockTexts) EXPECT_EQ(((*rock).*field).get(), value);
    // Number fields are atomics, so they are read with load.
    for (const auto& [field, value] : kRockNumbers) EXPECT_EQ(((*rock).*field).load(), value);
    // nodeisSkyBack is set from a skyback value of 2, and Talk Radio's value of 0 leaves it clear.
    EXPECT_TRUE(rock->nodeisSkyBack) << "skyback 2";
    EXPECT_EQ(rock->nodetimecode, kPinnedTime);
}

TEST_F(DirectoryReading, AttributesTheReaderDoesNotKnowFillNothing) {
    const auto root = read(directoryDocument());
    ASSERT_TRUE(root);
    const auto genres = std::dynamic_pointer_cast<XMLDirectory>(root->childAt(1));
    ASSERT_TRUE(genres);
    const auto talk = std::dynamic_pointer_cast<XMLNode>(genres->childAt(1));
    ASSERT_TRUE(talk);
    // Talk Radio's other attributes use names whose case differs from the reader's, so none of its
    // other fields are filled.
    EXPECT_EQ(talk->nodename.get(), "Talk Radio") << "names are matched in their case";
    for (const auto& [field, value] : kRockTexts) {
        if (field != &XMLNode::nodename) {
            EXPECT_EQ(((*talk).*field).get(), "") << "not " << value;
        }
    }
    // None of Rock's numbers carry over, and every number field stays 0.
    for (const auto& [field, value] : kRockNumbers) EXPECT_EQ(((*talk).*field).load(), 0) << "not " << value;
    for (const auto field : kUnreadNodeTexts) EXPECT_EQ(((*talk).*field).get(), "");
    for (const auto field : kUnreadNodeFlags) EXPECT_FALSE((*talk).*field);
    // nodeadindex stays 0, since no attribute fills it.
    EXPECT_EQ(talk->nodeadindex, 0);
    EXPECT_FALSE(talk->nodeisSkyBack) << "skyback 0";
}

// 2000 entries of about 100 bytes each go past 200 KB, so the reply arrives in many reads; the
// tree and the kept text must both be whole.
TEST_F(DirectoryReading, ADocumentOfManyBuffersIsReadWhole) {
    constexpr int kNodes = 2000;
    std::string document = "<DIR name=\"big\">";
    for (int index = 0; index < kNodes; ++index) {
        document += "<NOD name=\"station " + std::to_string(index) + "\" url=\"http://stations.example/" +
                    std::string(50, 'x') + "\"/>\n";
    }
    document += "</DIR>";
    ASSERT_GT(document.size(), 200u * 1000u);

    const auto root = read(document);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->childCount(), static_cast<std::size_t>(kNodes));
    EXPECT_EQ(std::dynamic_pointer_cast<XMLNode>(root->childAt(kNodes - 1))->nodename.get(), "station 1999");
    EXPECT_EQ(kept_, document);
}

// No real directory comes near the bound; a server's endless one costs no more than the bound,
// in whichever directory its nodes stand, and says so in the log.
TEST_F(DirectoryReading, NodesPastTheBoundAreIgnoredWithALogLine) {
    // The root gets kBound-2 nodes and then the inner directory, for kBound-1 children. The inner
    // directory keeps two of its seven nodes, n(kBound-2) and n(kBound-1), so kBound nodes are
    // kept in all and the last five are dropped.
    constexpr std::size_t kBound = XMLDirectoryReader::kMaxNodes;
    std::string document = "<DIR name=\"huge\">";
    for (std::size_t index = 0; index < kBound - 2; ++index) document += "<NOD name=\"n" + std::to_string(index) + "\"/>";
    document += "<DIR name=\"inner\">";
    for (std::size_t index = kBound - 2; index < kBound + 5; ++index) {
        document += "<NOD name=\"n" + std::to_string(index) + "\"/>";
    }
    document += "</DIR></DIR>";
    // Log lines are captured so the test can count them and check the bound's one message.
    testkit::LogCapture log(0);
    XMLDirectoryReader reader;
    reader.parseXMLData(document);
    const auto root = reader.directory();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->childCount(), kBound - 1);
    const auto inner = std::dynamic_pointer_cast<XMLDirectory>(root->childAt(kBound - 2));
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->childCount(), 2u);
    // The last kept node is n(kBound-1), so the bound cuts exactly after kBound nodes.
    EXPECT_EQ(std::dynamic_pointer_cast<XMLNode>(inner->childAt(1))->nodename.get(), "n" + std::to_string(kBound - 1));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("the rest of the directory is ignored"));

    // Reusing the same reader shows that the node count is per document.
    reader.parseXMLData("<DIR name=\"small\"><NOD name=\"one\"/></DIR>");
    EXPECT_EQ(reader.directory()->childCount(), 1u) << "the count starts again with each document";
}

TEST_F(DirectoryReading, AMalformedDocumentKeepsWhatCameBeforeTheError) {
    // The unquoted attribute value is the error. Everything parsed before it stays: one in Root,
    // two in Sub.
    const auto root = read(R"(<DIR name="Root"><NOD name="one"/><DIR name="Sub"><NOD name="two"/><NOD name=broken/></DIR></DIR>)");
    ASSERT_TRUE(root);
    EXPECT_EQ(namesOf(*root), (std::vector<std::string>{"NOD one", "DIR Sub"}));
    EXPECT_EQ(namesOf(*std::dynamic_pointer_cast<XMLDirectory>(root->childAt(1))), (std::vector<std::string>{"NOD two"}));
}

// What a fetch does to a reader that already holds a directory.
struct NetworkCase {
    // The case name as printed and turned into the test's name.
    const char* name;
    // Sets the server up and gives the address to fetch.
    std::function<std::string(LoopbackServer&)> address;
    // Passed to parseXMLURL as its third argument.
    double timeLimitSeconds;
    // When set, the fetch runs on a detached thread while the main thread pumps the loop.
    bool fromAnotherThread;
    // Whether the fetch should replace the directory and return the served text.
    bool reads;
};

// gtest uses this to print a case by its name in failure messages.
void PrintTo(const NetworkCase& fetch, std::ostream* out) {
    *out << fetch.name;
}

// The small document that every successful fetch case expects back.
const char* kFetched = R"(<DIR name="fetched"><NOD name="n"/></DIR>)";
// The same document padded to a thousand bytes, which a trickle takes long to send.
const std::string kFetchedPadded = std::string(kFetched) + std::string(1000 - std::strlen(kFetched), ' ');

// A station start waits on the directory: a server that trickles it (for far longer than the
// wait here) lets go after the 25 s in all, and the main loop turns meanwhile.
TEST_F(DirectoryReading, ATricklingServerLetsGoAfterTheTotalLimit) {
    // The padded body trickles at 100 ms steps, far longer than the reader's total limit.
    server_.reply("/trickle", CannedReply(200, kFetchedPadded, "text/xml").trickling(std::chrono::milliseconds(100)));
    // A directory is seeded first so the test can show that it survives the failed fetch.
    reader_.parseXMLData(R"(<DIR name="before"/>)");
    const auto before = reader_.directory();
    int ticks = 0;
    const auto ticker = RunLoop::every(0.02, [&ticks] { ++ticks; });
    const auto start = std::chrono::steady_clock::now();

    const auto result = reader_.parseXMLURL(server_.url("/trickle"), true);

    RunLoop::cancel(ticker);
    // The 80 s bound only shows that the fetch ended before the trickle did.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(80)) << "well before the trickle ends";
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(reader_.directory(), before);
    // Ticks show the run loop kept turning while parseXMLURL waited.
    EXPECT_GT(ticks, 0);
}

TEST_F(DirectoryReading, AThreadThatCannotStartEndsTheWaitWithoutADirectory) {
    server_.reply("/directory.xml", CannedReply(200, R"(<DIR name="fetched"/>)", "text/xml"));
    // With thread starts refused, the fetch has no worker; it must return nullopt and leave the
    // indicator off.
    platform::Threads::refuseStartsForTesting(true);
    const auto result = reader_.parseXMLURL(server_.url("/directory.xml"), true);
    platform::Threads::refuseStartsForTesting(false);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_FALSE(platform::ui::isNetworkActivityIndicatorVisible());
}

// The 404 body is valid XML but must not be read, the stalled reply sends one piece and then waits
// an hour against a 0.3 s limit, and the redirect is followed to the same document.
const NetworkCase kNetworkCases[] = {
    {"a document", [](LoopbackServer& server) { return server.url("/directory.xml"); }, 25, false, true},
    {"a redirect",
     [](LoopbackServer& server) {
         server.reply("/moved", CannedReply::redirect(server.url("/directory.xml"), 302));
         return server.url("/moved");
     },
     25, false, true},
    {"an error status",
     [](LoopbackServer& server) {
         server.reply("/missing", CannedReply(404, R"(<DIR name="error page"/>)", "text/xml"));
         return server.url("/missing");
     },
     25, false, false},
    {"a stalled server",
     [](LoopbackServer& server) {
         server.reply("/stalled", CannedReply(200, kFetched, "text/xml").inPieces(1, std::chrono::hours(1)));
         return server.url("/stalled");
     },
     0.3, false, false},
    {"a refused connection",
     [](LoopbackServer&) {
         // Static, so the refused address stays held after the lambda returns and for the test's
         // whole run.
         static const testkit::RefusedAddress refused;  // held while the tests run
         return refused.url("/directory.xml");
     },
     25, false, false},
    {"a call from another thread", [](LoopbackServer& server) { return server.url("/directory.xml"); }, 25, true, true},
};

// Inherits DirectoryReading's clock pinning, teardown and server, so every case gets the same
// cleanup.
class DirectoryFetching : public DirectoryReading, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(DirectoryFetching, ReadsOnlyAWholeReplyWhileTheCallersLoopKeepsTurning) {
    const NetworkCase& fetch = GetParam();
    std::atomic<bool> indicatorOnAtServer{false};
    // This handler replaces the default reply. It records whether the indicator was on when the
    // request arrived, including the redirect's second hop.
    server_.handle("/directory.xml", [&](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        indicatorOnAtServer = platform::ui::isNetworkActivityIndicatorVisible();
        reply = testkit::CannedReply(200, kFetched, "text/xml");
    });
    reader_.parseXMLData(R"(<DIR name="before"/>)");
    const auto before = reader_.directory();
    // Set up after the seed parse, so any reply the case registers is in place before the fetch.
    const std::string address = fetch.address(server_);

    int ticks = 0;
    const auto ticker = RunLoop::every(0.02, [&ticks] { ++ticks; });
    std::optional<std::string> result;
    if (fetch.fromAnotherThread) {
        std::atomic<bool> finished{false};
        platform::Threads::detach([&] {
            result = reader_.parseXMLURL(address, true, fetch.timeLimitSeconds);
            finished = true;
        });
        // The main thread pumps for up to 60 s until the worker reports it is done; result and
        // finished are read only after that.
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return finished.load(); }, 60));
    } else {
        result = reader_.parseXMLURL(address, true, fetch.timeLimitSeconds);
    }
    RunLoop::cancel(ticker);

    if (fetch.reads) {
        EXPECT_EQ(result, kFetched);
        ASSERT_TRUE(reader_.directory());
        EXPECT_EQ(reader_.directory()->dirname.get(), "fetched");
        EXPECT_TRUE(indicatorOnAtServer) << "the activity indicator is on while the request runs";
    } else {
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(reader_.directory(), before) << "the directory stays as it was";
    }
    // Ticks are only required when the limit is under a second (the stalled case), since a fast
    // fetch can end before the first 20 ms tick.
    if (fetch.timeLimitSeconds < 1) {
        EXPECT_GT(ticks, 0) << "main-loop timers fire while the caller waits";
    }
    // In every case, success or failure, the indicator is off once the call returns.
    EXPECT_FALSE(platform::ui::isNetworkActivityIndicatorVisible());
    for (const auto& request : server_.requests()) {
        // Every request, including the first hop of a redirect, must carry the reader's
        // User-Agent.
        EXPECT_EQ(request.header("User-Agent"), XMLDirectoryReader::kUserAgent) << request.path;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryFetching, ::testing::ValuesIn(kNetworkCases),
                         [](const ::testing::TestParamInfo<NetworkCase>& info) {
                             // Only alphanumeric characters of the case name are kept, so "a
                             // refused connection" becomes "arefusedconnection", a valid test
                             // name.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 // The cast to unsigned char keeps isalnum defined for negative
                                 // char values.
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

}  // namespace
