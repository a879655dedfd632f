// Replies of the push service as the parser reads them.
#include "services/notifications/VTSResponseParser.h"
#include "testkit/LoopbackServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds reply texts straight to VTSResponseParser and checks the response it builds: the
// function's attributes, its message elements as notifications in document order, the hidden and
// rich flags, purchase lists, and a null result for replies without a function element. parse()
// makes a fresh parser for each call, so no state carries from one reply to the next. One case
// serves an external entity from a loopback server and checks that it is never requested.
std::shared_ptr<VTSResponse> parse(const std::string& xml) {
    return VTSResponseParser().parseXMLData(xml);
}

// The unknown element and the message's own text are dropped, &amp; arrives decoded, and
// hidden="Yes" reads as true.
TEST(VTSResponseParser, AFunctionWithMessagesKeepsTheirOrderAndAttributes) {
    const auto response = parse(R"(<?xml version="1.0"?>
<reply><function name="getmessagesforuser" return="ok" msg="" email="ann@example.com" username="ann">
  <message id="41" userkey="k1" message="First &amp; best" usertarget="demo.app" userurl="http://example.com/a"
           userdata="d1" richurl="" richhtml="" hidden="0">ignored text</message>
  <message id="42" userkey="k2" message="Second" usertarget="other.app" richurl="aHR0cDovL2V4YW1wbGUuY29t" hidden="Yes"/>
  <unknown id="99"/>
</function></reply>)");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->name, "getmessagesforuser");
    EXPECT_EQ(response->result, "ok");
    EXPECT_EQ(response->message, "");
    EXPECT_EQ(response->email, "ann@example.com");
    EXPECT_EQ(response->user, "ann");
    ASSERT_EQ(response->notifications.size(), 2u);
    const auto& first = response->notifications[0];
    EXPECT_EQ(first.ident, 41);
    EXPECT_EQ(first.userkey, "k1");
    EXPECT_EQ(first.message, "First & best");
    EXPECT_EQ(first.target, "demo.app");
    EXPECT_EQ(first.url, "http://example.com/a");
    EXPECT_EQ(first.data, "d1");
    EXPECT_FALSE(first.isrich);
    EXPECT_FALSE(first.hidden);
    const auto& second = response->notifications[1];
    EXPECT_EQ(second.ident, 42);
    // The rich URL is kept as received, base64 or not, and a non-empty value alone makes the
    // message rich.
    EXPECT_EQ(second.richurl, "aHR0cDovL2V4YW1wbGUuY29t");
    EXPECT_TRUE(second.isrich);
    EXPECT_TRUE(second.hidden);
    EXPECT_TRUE(response->purchases.empty());
}

TEST(VTSResponseParser, FlagsAndRichContentFollowTheAttributeTexts) {
    struct Case {
        std::string attributes;
        bool hidden;
        bool isrich;
    };
    // hidden is true for true, 1, and even "  007" with its leading spaces, and false for no and
    // N. A message is rich only with a non-empty richhtml or richurl.
    const std::vector<Case> cases = {
        {R"(hidden="true")", true, false},
        {R"(hidden="1")", true, false},
        {R"(hidden="no")", false, false},
        {R"(hidden="N")", false, false},
        {R"(hidden="  007")", true, false},
        {R"(richhtml="&lt;b&gt;hi&lt;/b&gt;")", false, true},
        {R"(richurl="" richhtml="")", false, false},
        {R"(richurl="http://example.com/rich")", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto response = parse(R"(<function return="ok"><message id="1" )" + c.attributes + "/></function>");
        ASSERT_TRUE(response);
        ASSERT_EQ(response->notifications.size(), 1u);
        EXPECT_EQ(response->notifications[0].hidden, c.hidden);
        EXPECT_EQ(response->notifications[0].isrich, c.isrich);
    }
}

// authorized is read only as a number: 1 gives true, while 0 and yes give false. The parser never
// marks a purchase as installed.
TEST(VTSResponseParser, PurchasesAreReadFromAnAuthorizedItemsList) {
    const auto response = parse(R"(<GetAuthorizedItems>
  <purchase app="game.app" rel="1.2" url="http://example.com/g.zip" authorized="1"/>
  <purchase app="book.app" rel="3" url="" authorized="0"/>
  <purchase app="odd.app" authorized="yes"/>
</GetAuthorizedItems>)");
    ASSERT_TRUE(response);
    ASSERT_EQ(response->purchases.size(), 3u);
    EXPECT_EQ(response->purchases[0].app, "game.app");
    EXPECT_EQ(response->purchases[0].rel, "1.2");
    EXPECT_EQ(response->purchases[0].url, "http://example.com/g.zip");
    EXPECT_TRUE(response->purchases[0].authorized);
    EXPECT_FALSE(response->purchases[1].authorized);
    EXPECT_FALSE(response->purchases[2].authorized) << "authorized is a number";
    for (const auto& purchase : response->purchases) EXPECT_FALSE(purchase.installed);
}

TEST(VTSResponseParser, RepliesWithoutAResponseGiveNothing) {
    // A message outside any function, plain text, an empty reply, cut-off XML and an error page
    // each give a null response.
    const std::vector<std::string> replies = {
        R"(<reply><message id="1" message="early"/><other/></reply>)",
        "user does not exist",
        "",
        R"(<function return="ok"><message id="1")",
        "<html><body>502 Bad Gateway</body></html>",
    };
    for (const auto& reply : replies) EXPECT_FALSE(parse(reply)) << reply;

    // A message before the function is lost, not carried into the response.
    const auto late = parse(R"(<reply><message id="1"/><function return="ok"/></reply>)");
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->notifications.empty());
}

TEST(VTSResponseParser, ExternalEntitiesAreNeverFetched) {
    testkit::LoopbackServer server;
    // The server serves a message element, so a fetched entity would show up as a notification.
    server.reply("/entity.xml", testkit::CannedReply(200, "<message id=\"1\"/>", "application/xml"));
    const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE function [<!ENTITY remote SYSTEM \"" +
                            server.url("/entity.xml") + "\">]><function return=\"ok\">&remote;</function>";
    const auto response = parse(xml);
    EXPECT_TRUE(server.requests().empty());
    // A null response is accepted as well; only a parsed response has to be free of the entity's
    // message.
    if (response) {
        EXPECT_TRUE(response->notifications.empty());
    }
}

}  // namespace
