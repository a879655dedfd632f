/*
 * Tests the XML directory reader end to end: a loopback server serves a document, the reader
 * fetches it, and the tests walk the tree of directories and nodes it builds. Two member-pointer
 * tables pair each text attribute with its field; they both build the fixture document and check
 * every field after parsing. The fixture class pins the wall clock before each test; afterwards it
 * releases the clock, waits for background threads and resets the run loop. A parameterised suite
 * varies the fetch itself: a redirect, an error status, a stall, a refused connection and a call
 * from another thread.
 */
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/runtime/WallClock.h"
#include "platform/ui/NetworkActivityIndicator.h"
#include "player/XMLDirectoryReader.h"
#include "player/XMLNode.h"
#include "testkit/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// The wall-clock time pinned for every test; parsed directories and nodes are expected to carry it
// as their timecode.
constexpr double kPinnedTime = 345678901.5;

// Text attributes and the field each fills, from the document format.
const std::vector<std::pair<std::string, Guarded<std::string> XMLDirectory::*>> kDirectoryTexts{
    {"prompt", &XMLDirectory::dirprompt},   {"img", &XMLDirectory::dirimg},
    {"description", &XMLDirectory::dirdesc}, {"id", &XMLDirectory::dirid},
    {"message", &XMLDirectory::dirmessage}, {"color", &XMLDirectory::dircolor},
    {"title", &XMLDirectory::dirtitle},     {"url", &XMLDirectory::dirurl},
    {"value", &XMLDirectory::dirvalue},     {"adimg", &XMLDirectory::diradimg},
    {"icon", &XMLDirectory::diricon},       {"addart", &XMLDirectory::diraddart},
    {"adid", &XMLDirectory::diradid},       {"pid", &XMLDirectory::dirpid},
    {"guideid", &XMLDirectory::dirguideid}, {"align", &XMLDirectory::diralign},
};

// Node attribute names and the fields they fill, including the dotted ad keys; like the directory
// table, it both builds the fixture and drives the field checks.
const std::vector<std::pair<std::string, Guarded<std::string> XMLNode::*>> kNodeTexts{
    {"id", &XMLNode::nodeid},
    {"url", &XMLNode::nodeurl},
    {"sid", &XMLNode::nodesid},
    {"player", &XMLNode::nodeplayer},
    {"img", &XMLNode::nodeimg},
    {"favorite", &XMLNode::nodefav},
    {"author", &XMLNode::nodeauthor},
    {"color", &XMLNode::nodecolor},
    {"bcolor", &XMLNode::nodebcolor},
    {"skip", &XMLNode::nodeskip},
    {"info", &XMLNode::nodeinfo},
    {"type", &XMLNode::nodetype},
    {"value", &XMLNode::nodevalue},
    {"shout", &XMLNode::nodeshout},
    {"title", &XMLNode::nodetitle},
    {"adurl", &XMLNode::nodeadurl},
    {"adimg", &XMLNode::nodeadimg},
    {"icon", &XMLNode::nodeicon},
    {"adid", &XMLNode::nodeadid},
    {"path", &XMLNode::nodepath},
    {"bannerAdBucket", &XMLNode::nodebanner},
    {"adpage", &XMLNode::nodeadpage},
    {"pid", &XMLNode::nodepid},
    {"guideid", &XMLNode::nodeguideid},
    {"addart", &XMLNode::nodeaddart},
    {"adheight", &XMLNode::nodeadheight},
    {"adwidth", &XMLNode::nodeadwidth},
    {"local", &XMLNode::nodelocal},
    {"minback", &XMLNode::nodeminback},
    {"podcast", &XMLNode::nodepodcast},
    {"playlist", &XMLNode::nodeplaylist},
    {"prerollad", &XMLNode::nodeprerollad},
    {"prerollheight", &XMLNode::nodeprerollheight},
    {"prerollwidth", &XMLNode::nodeprerollwidth},
    {"ad.banner.zone", &XMLNode::adbannerzone},
    {"ad.banner.width", &XMLNode::adbannerwidth},
    {"ad.banner.height", &XMLNode::adbannerheight},
    {"ad.banner.frequency", &XMLNode::adbannerfreq},
    {"ad.preroll.zone", &XMLNode::adprerollzone},
    {"ad.preroll.width", &XMLNode::adprerollwidth},
    {"ad.preroll.height", &XMLNode::adprerollheight},
    {"ad.preroll.frequency", &XMLNode::adprerollfreq},
    {"ad.popup.zone", &XMLNode::adpopupzone},
    {"ad.popup.width", &XMLNode::adpopupwidth},
    {"ad.popup.height", &XMLNode::adpopupheight},
    {"ad.popup.frequency", &XMLNode::adpopupfreq},
    {"ad.interstitial.zone", &XMLNode::adinterzone},
    {"ad.interstitial.width", &XMLNode::adinterwidth},
    {"ad.interstitial.height", &XMLNode::adinterheight},
    {"ad.interstitial.frequency", &XMLNode::adinterfreq},
    {"ad.signup.zone", &XMLNode::adsignupzone},
    {"ad.signup.width", &XMLNode::adsignupwidth},
    {"ad.signup.height", &XMLNode::adsignupheight},
    {"ad.signup.frequency", &XMLNode::adsignupfreq},
};

// Each text attribute carries its own name, so a value in the wrong field shows.
template <typename Table>
std::string attributesNamedAfterThemselves(const Table& table) {
    std::string text;
    // Each entry adds one attribute whose value is its own name plus "!", so {"id", ...} gives `
    // id="id!"`, and the check later expects that field to read "id!".
    for (const auto& [attribute, field] : table) text += " " + attribute + "=\"" + attribute + "!\"";
    return text;
}

// The fixture has a node before any directory, a node after the root closes and a second top-level
// directory, and the tests expect none of them in the tree. The entities are escaped twice: the
// XML parser turns &amp;quot; into &quot;, which the reader is expected to turn into a quote,
// while &amp;amp; becomes &amp; and stays that way. Width " 320px" and version "x" check lenient
// number reading.
std::string fixtureDocument() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<RESULT>
  <NOD name="before any directory"/>
  <DIR name="Root")" + attributesNamedAfterThemselves(kDirectoryTexts) +
           R"( height="480" width=" 320px" version="x">
    <NOD name="Rock &amp;quot;n&amp;quot; Roll" description="The &amp;quot;best&amp;quot; &amp;amp; more")" +
           attributesNamedAfterThemselves(kNodeTexts) +
           R"( height="60" width="-80" expdays="30" expplays="3" bannerInterval="45" interstitalInterval="120"
        deleteOK="1" shuffleOK="0" autoHide="2" autoShuffle="7" rating="4" skyback="2">text is ignored</NOD>
    <DIR name="Genres">
      <DIR name="Jazz"><NOD name="Jazz One"/></DIR>
      <NOD name="Genre Node" skyback="0"/>
    </DIR>
    <NOD name="Last"/>
  </DIR>
  <NOD name="after the root closed"/>
  <DIR name="second top-level directory"><NOD name="nowhere"/></DIR>
</RESULT>)";
}

// Lists a parent's children in document order as "DIR name" or "NOD name"; a child of neither type
// is left out.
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
    void SetUp() override { platform::WallClock::setForTests(kPinnedTime); }
    // The clock is released first. Any threads the reader started must then finish within the 60
    // passed to joinAll, and the run loop is reset so no timers leak into the next test.
    void TearDown() override {
        platform::WallClock::releaseForTests();
        EXPECT_TRUE(platform::Threads::joinAll(60));
        RunLoop::resetForTests();
    }

    // Serves the document and reads it through the network, from the main thread.
    std::shared_ptr<XMLDirectory> read(const std::string& document) {
        // Serves the document with status 200. parseXMLURL returns the raw body, which is kept in
        // kept_ so tests can compare it with what was served; the parsed root then comes from
        // directory().
        server_.reply("/directory.xml", CannedReply(200, document, "text/xml"));
        kept_ = reader_.parseXMLURL(server_.url("/directory.xml"), true);
        return reader_.directory();
    }

    LoopbackServer server_;
    XMLDirectoryReader reader_;
    std::optional<std::string> kept_;
};

TEST_F(DirectoryReading, NestedDirectoriesFormATreeAndStrayNodesAreDropped) {
    const auto root = read(fixtureDocument());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->type, XMLObject::kTypeDirectory);
    EXPECT_EQ(root->dirname.get(), "Root");
    // The stray nodes and the second top-level directory are absent, and the doubly escaped name
    // has its quotes restored.
    EXPECT_EQ(namesOf(*root), (std::vector<std::string>{"NOD Rock \"n\" Roll", "DIR Genres", "NOD Last"}));
    const auto genres = std::dynamic_pointer_cast<XMLDirectory>(root->childAt(1));
    ASSERT_TRUE(genres);
    EXPECT_EQ(namesOf(*genres), (std::vector<std::string>{"DIR Jazz", "NOD Genre Node"}));
    const auto jazz = std::dynamic_pointer_cast<XMLDirectory>(genres->childAt(0));
    ASSERT_TRUE(jazz);
    EXPECT_EQ(namesOf(*jazz), (std::vector<std::string>{"NOD Jazz One"}));
    EXPECT_EQ(kept_, fixtureDocument());
}

TEST_F(DirectoryReading, EveryAttributeFillsItsField) {
    const auto root = read(fixtureDocument());
    ASSERT_TRUE(root);
    // Each directory text field must hold its own attribute's name plus "!", so a value that
    // landed in a neighbouring field shows up.
    for (const auto& [attribute, field] : kDirectoryTexts) EXPECT_EQ(((*root).*field).get(), attribute + "!");
    EXPECT_EQ(root->dirheight, 480);
    // " 320px" reads as 320 despite the leading space and the trailing unit, and the version "x"
    // reads as 0.
    EXPECT_EQ(root->dirwidth, 320);
    EXPECT_EQ(root->dirversion, 0);
    EXPECT_EQ(root->dirtimecode, kPinnedTime);

    const auto node = std::dynamic_pointer_cast<XMLNode>(root->childAt(0));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->type, XMLObject::kTypeNode);
    for (const auto& [attribute, field] : kNodeTexts) EXPECT_EQ(((*node).*field).get(), attribute + "!");
    EXPECT_EQ(node->nodedesc.get(), "The \"best\" &amp; more") << "only &quot; turns into a quote";
    // Each field value is paired with its attribute name so a failing check names the attribute.
    // bannerInterval fills nodebannerfreq, and interstitalInterval, spelled as in the document,
    // fills nodeinterfreq.
    const std::pair<const char*, int> numbers[] = {
        {"height", node->nodeheight},           {"width", node->nodewidth},
        {"expdays", node->nodeexpdays},         {"expplays", node->nodeexpplays},
        {"bannerInterval", node->nodebannerfreq}, {"interstitalInterval", node->nodeinterfreq},
        {"deleteOK", node->nodeallowdelete},    {"shuffleOK", node->nodeallowshuffle},
        {"autoHide", node->nodeautohide},       {"autoShuffle", node->nodeautoshuffle},
        {"rating", node->noderating},
    };
    // These values follow the same order as numbers above, so a change to one list needs the
    // matching change to the other.
    const int expected[] = {60, -80, 30, 3, 45, 120, 1, 0, 2, 7, 4};
    for (std::size_t index = 0; index < std::size(numbers); ++index) {
        EXPECT_EQ(numbers[index].second, expected[index]) << numbers[index].first;
    }
    // A skyback of 2 counts as set here, and the Genre Node's 0 below counts as unset.
    EXPECT_TRUE(node->nodeisSkyBack) << "skyback 2";
    EXPECT_EQ(node->nodetimecode, kPinnedTime);

    const auto genres = std::dynamic_pointer_cast<XMLDirectory>(root->childAt(1));
    const auto genreNode = std::dynamic_pointer_cast<XMLNode>(genres->childAt(1));
    ASSERT_TRUE(genreNode);
    EXPECT_FALSE(genreNode->nodeisSkyBack) << "skyback 0";
    EXPECT_EQ(genreNode->nodeid.get(), "") << "a missing attribute stays empty";
}

TEST_F(DirectoryReading, ADocumentOfManyBuffersIsReadWhole) {
    // 2000 nodes of at least 105 bytes each make at least 210,000 bytes, which the check below
    // confirms is over 200,000.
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
    // Every node must arrive, and the last one is checked by name so that a body cut short at the
    // end shows up.
    ASSERT_EQ(root->childCount(), static_cast<std::size_t>(kNodes));
    EXPECT_EQ(std::dynamic_pointer_cast<XMLNode>(root->childAt(kNodes - 1))->nodename.get(), "station 1999");
    EXPECT_EQ(kept_, document);
}

TEST_F(DirectoryReading, AMalformedDocumentKeepsWhatCameBeforeTheError) {
    // The unquoted name=broken is the first error. Everything parsed before it stays, so Sub keeps
    // "two" and the root keeps "one" and "Sub".
    const auto root = read(R"(<DIR name="Root"><NOD name="one"/><DIR name="Sub"><NOD name="two"/><NOD name=broken/></DIR></DIR>)");
    ASSERT_TRUE(root);
    EXPECT_EQ(namesOf(*root), (std::vector<std::string>{"NOD one", "DIR Sub"}));
    EXPECT_EQ(namesOf(*std::dynamic_pointer_cast<XMLDirectory>(root->childAt(1))), (std::vector<std::string>{"NOD two"}));
}

// What a fetch does to a reader that already holds a directory.
struct NetworkCase {
    // The label printed for the case; with its non-alphanumeric characters dropped, it also
    // becomes the test name.
    const char* name;
    // Sets the server up and gives the address to fetch.
    std::function<std::string(LoopbackServer&)> address;
    // Passed to parseXMLURL as its time limit; only the stall case uses less than a second.
    double timeLimitSeconds;
    // When set, parseXMLURL runs on a detached thread while the main thread pumps the run loop.
    bool fromAnotherThread;
    // True when the fetch should return kFetched and replace the directory; false when it should
    // return nothing and leave the directory as it was.
    bool reads;
};

void PrintTo(const NetworkCase& fetch, std::ostream* out) {
    *out << fetch.name;
}

// The body that the fetch test's handler serves for /directory.xml, and that the stall case serves
// slowly.
const char* kFetched = R"(<DIR name="fetched"><NOD name="n"/></DIR>)";

const NetworkCase kNetworkCases[] = {
    {"a document", [](LoopbackServer& server) { return server.url("/directory.xml"); }, 25, false, true},
    {"a redirect",
     [](LoopbackServer& server) {
         // A 302 pointing at /directory.xml, so the reader must follow it to reach kFetched.
         server.reply("/moved", CannedReply::redirect(server.url("/directory.xml"), 302));
         return server.url("/moved");
     },
     25, false, true},
    {"an error status",
     [](LoopbackServer& server) {
         // The 404 body is well-formed XML, so this case checks that the status alone stops the
         // read.
         server.reply("/missing", CannedReply(404, R"(<DIR name="error page"/>)", "text/xml"));
         return server.url("/missing");
     },
     25, false, false},
    {"a stalled server",
     [](LoopbackServer& server) {
         // The body is sent in pieces an hour apart, so the 0.3-second limit runs out long before
         // it completes.
         server.reply("/stalled", CannedReply(200, kFetched, "text/xml").inPieces(1, std::chrono::hours(1)));
         return server.url("/stalled");
     },
     0.3, false, false},
    {"a refused connection",
     [](LoopbackServer&) {
         // This server is destroyed when the lambda returns, which leaves an address the case
         // expects to refuse the connection.
         const LoopbackServer gone;
         return gone.url("/directory.xml");
     },
     25, false, false},
    {"a call from another thread", [](LoopbackServer& server) { return server.url("/directory.xml"); }, 25, true, true},
};

class DirectoryFetching : public DirectoryReading, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(DirectoryFetching, ReadsOnlyAWholeReplyWhileTheCallersLoopKeepsTurning) {
    const NetworkCase& fetch = GetParam();
    std::atomic<bool> indicatorOnAtServer{false};
    // Records whether the activity indicator was on at the moment the server took the request,
    // then answers with kFetched.
    server_.handle("/directory.xml", [&](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        indicatorOnAtServer = platform::ui::isNetworkActivityIndicatorVisible();
        reply = testkit::CannedReply(200, kFetched, "text/xml");
    });
    // Seeds a directory so the failing cases can show, by pointer comparison below, that it is
    // kept.
    reader_.parseXMLData(R"(<DIR name="before"/>)");
    const auto before = reader_.directory();
    const std::string address = fetch.address(server_);

    int ticks = 0;
    // Counts main-loop timer firings during the fetch; a fetch that blocked the loop would leave
    // this at zero.
    const auto ticker = RunLoop::every(0.02, [&ticks] { ++ticks; });
    std::optional<std::string> result;
    if (fetch.fromAnotherThread) {
        std::atomic<bool> finished{false};
        // result and finished are captured by reference. The main thread pumps the run loop until
        // finished is set, for at most 60 seconds of real time.
        platform::Threads::detach([&] {
            result = reader_.parseXMLURL(address, true, fetch.timeLimitSeconds);
            finished = true;
        });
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
        // Pointer equality: a failed fetch must not install any new directory object, not even one
        // parsed from the 404 body.
        EXPECT_EQ(reader_.directory(), before) << "the directory stays as it was";
    }
    // Only the stall case waits long enough for the 0.02-second ticker to fire for certain; faster
    // cases may finish before the first tick.
    if (fetch.timeLimitSeconds < 1) {
        EXPECT_GT(ticks, 0) << "main-loop timers fire while the caller waits";
    }
    EXPECT_FALSE(platform::ui::isNetworkActivityIndicatorVisible());
    // Every request must carry the reader's user agent, including the second hop of the redirect.
    for (const auto& request : server_.requests()) {
        EXPECT_EQ(request.header("User-Agent"), XMLDirectoryReader::kUserAgent) << request.path;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryFetching, ::testing::ValuesIn(kNetworkCases),
                         [](const ::testing::TestParamInfo<NetworkCase>& info) {
                             std::string name;
                             // gtest allows only letters, digits and underscores in test names, so
                             // other characters are dropped: "a call from another thread" becomes
                             // "acallfromanotherthread".
                             for (const char* c = info.param.name; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

}  // namespace
