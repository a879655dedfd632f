// The statistics queue against a loopback server standing for the echo and the queue: what
// goes out, what stays in "analytics.dat", and how many senders run.
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppDefaultsKey.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/device/DeviceFacts.h"
#include "platform/io/Archive.h"
#include "platform/io/Files.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Threads.h"
#include "services/commerce/VantoroAnalytics.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RefusedAddress.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAddress = "1.2.3.4";
const std::string kAccepted = "<SendMessageResponse><MessageId>7</MessageId></SendMessageResponse>";

// Fixture: each test gets its own temporary documents directory and loopback server. The
// constructor installs default replies, so a config() pointing at both the echo path and the queue
// path sends successfully unless a test overrides one of them.
class AnalyticsQueue : public ::testing::Test {
protected:
    // Both replies are set before any command starts, because a start alone can send kept events
    // without any log call.
    AnalyticsQueue() {
        services.reply("/svc/external/echoip.aspx", testkit::CannedReply(200, kAddress));
        services.reply("/stats/queue", testkit::CannedReply(200, kAccepted));
    }

    void TearDown() override {
        commands.clear();
        documents.finishWork();
    }

    // The configuration of an application with analytics, its services on the loopback server.
    std::shared_ptr<AppConfig> config(const std::string& name = "stats.app") {
        // The base directory is documents/<name>/2.0, where queued() looks for analytics.dat.
        // Calling config() again with the same name gives the same directory, which is how tests
        // reread the queue with queued(*config()).
        auto config = std::make_shared<AppConfig>();
        config->appName = name;
        config->relName = "2.0";
        config->hasAnalytics = true;
        // Both URLs point into the loopback server. The echo is asked at servicesServer followed
        // by "/external/echoip.aspx", which matches the constructor's reply for "/svc" and the
        // per-case paths in the first test.
        config->analyticsURL = services.url("/stats/queue");
        config->servicesServer = services.url("/svc");
        config->baseDirectory = (documents.documents() / name / "2.0").string();
        return config;
    }

    // The command as a start of the container makes it, on a web view of its own.
    std::shared_ptr<VantoroAnalytics> start(std::shared_ptr<AppConfig> config) {
        // Each command gets a fresh web view, kept in views so it outlives this call. The device
        // id test reaches the last one through views.back() to give it a config later. A null
        // config gives a view with no application.
        auto view = VantoroWebView::create();
        view->setConfig(std::move(config));
        auto command = std::make_shared<VantoroAnalytics>();
        command->initWithWebView(view);
        views.push_back(view);
        commands.push_back(command);
        return command;
    }

    // The arguments are page, query, status "200", method "GET", size "512" and "index.html". The
    // line carries them as "GET <page> <query> 200 512", e.g. page "/p" with query "-" gives "GET
    // /p - 200 512".
    static void log(VantoroAnalytics& command, const std::string& page, const std::string& query = "-") {
        command.logPageEvent(Arguments({page, query, "200", "GET", "512", "index.html"}), Options());
    }

    // An ASSERT inside a void helper returns only from the helper, so a timeout marks the test
    // failed while the caller carries on.
    static void waitForSenders() { ASSERT_TRUE(platform::Threads::joinAll(120)); }

    // The messages the queue path received, decoded, oldest first.
    std::vector<std::string> messages(const std::string& path = "/stats/queue") const {
        std::vector<std::string> bodies;
        for (const auto& request : services.requests()) {
            // Filtering by exact path lets each echo case count only the messages sent to its own
            // queue path.
            if (request.path == path) bodies.push_back(request.param("MessageBody"));
        }
        return bodies;
    }

    // The lines "analytics.dat" holds.
    static std::vector<std::string> queued(const AppConfig& config) {
        std::vector<std::string> lines;
        // Reads the file from disk, so this shows what the command has persisted. A missing file
        // yields the one-line sentinel, which is not empty, so any test expecting empty() also
        // requires the file to exist.
        const auto archive = platform::Archive::readFile(fs::path(config.baseDirectory) / "analytics.dat");
        if (!archive) return {"(no queue file)"};
        // Each stored event's "page" string is the whole line, with "%@" still standing where the
        // address goes.
        for (const auto& event : archive->decodeArchives("events")) lines.push_back(event.decodeString("page"));
        return lines;
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    std::vector<std::shared_ptr<VantoroWebView>> views;
    std::vector<std::shared_ptr<VantoroAnalytics>> commands;
};

// The message as the queue decodes it, with the date taken from the message itself.
std::string expectedLine(const std::string& message, const std::string& deviceID, const std::string& fields) {
    // The whole message is rebuilt from its pieces. Its first 19 characters, the date the regex
    // checks, are copied from the message itself because the send time can't be known ahead. Then
    // come the address, the device id, the fields, a user agent built from the device model and
    // system version with '+' for spaces, and a referrer made of appName, relName and
    // "index.html".
    const std::string model = platform::device::DeviceFacts::model();
    const std::string version = platform::device::DeviceFacts::systemVersion();
    return message.substr(0, 19) + " " + kAddress + " " + deviceID + " " + fields + " Mozilla/5.0+(" + model +
           ";+U;+CPU+iOS+" + version +
           "+like+Mac+OS+X;+en-us)+AppleWebKit/531.21.10+(KHTML,+like+Gecko)+Version/4.0.4+Mobile/7B405+Safari/"
           "531.21.10 http://stats.app-2.0-index.html";
}

TEST_F(AnalyticsQueue, EchoRepliesDecideWhetherTheQueueIsSent) {
    // A local address that refuses connections stands for an echo service that can't be reached.
    const testkit::RefusedAddress closed;
    const std::string closedServer = closed.url("/svc");

    struct Case {
        const char* name;
        std::optional<testkit::CannedReply> echo;  // none: the address refuses connections
        bool sent;
    };
    // Only an echo answering 200 with an address leads to a send. An empty body, a
    // sixteen-character body, a 500 status and a refused connection each leave the event on disk.
    const std::vector<Case> cases = {
        {"address", testkit::CannedReply(200, "1.2.3.4"), true},
        {"empty", testkit::CannedReply(200, ""), false},
        {"sixteen", testkit::CannedReply(200, "203.000.113.0007"), false},
        {"error", testkit::CannedReply(500, "1.2.3.4"), false},
        {"closed", std::nullopt, false},
    };
    // Each case uses its own app name, and so its own analytics.dat, plus its own queue and echo
    // paths, so no case sees another's messages or file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = config(c.name);
        const std::string queuePath = std::string("/stats/") + c.name;
        settings->analyticsURL = services.url(queuePath);
        services.reply(queuePath, testkit::CannedReply(200, kAccepted));
        if (c.echo) {
            settings->servicesServer = services.url(std::string("/svc/") + c.name);
            services.reply(std::string("/svc/") + c.name + "/external/echoip.aspx", *c.echo);
        } else {
            settings->servicesServer = closedServer;
        }
        log(*start(settings), "/page");
        waitForSenders();

        EXPECT_EQ(messages(queuePath).size(), c.sent ? 1u : 0u);
        const auto left = queued(*settings);
        if (c.sent) {
            // A sent event leaves analytics.dat present but with no events, since a missing file
            // would give the sentinel.
            EXPECT_TRUE(left.empty());
        } else {
            // An unsent event is stored with the placeholder intact rather than with a filled-in
            // address.
            ASSERT_EQ(left.size(), 1u);
            EXPECT_NE(left[0].find(" %@ "), std::string::npos) << "the address went into the stored line";
        }
    }
}

TEST_F(AnalyticsQueue, TheLineCarriesTheFieldsAndOnlyThePlaceholderIsFilled) {
    struct Case {
        std::string page;
        std::string query;
        std::string fields;  // as the line carries them
    };
    // In these cases a space in the page becomes '+'. A percent sequence in the query stays as it
    // is while its space becomes '+'. Printf-like sequences and "%@" pass through unformatted, and
    // a caret stays a caret in the decoded body.
    const std::vector<Case> cases = {
        {"/games/start page", "-", "GET /games/start+page - 200 512"},
        {"/p", "a=1&b=%20 c", "GET /p a=1&b=%20+c 200 512"},
        {"/%@/%s/%n/%d", "%@", "GET /%@/%s/%n/%d %@ 200 512"},
        {"/caret^", "x^y", "GET /caret^ x^y 200 512"},
    };
    const auto command = start(config());
    // All four are logged before waiting, so they may arrive in any order; each is found below by
    // its fields rather than by position.
    for (const auto& c : cases) log(*command, c.page, c.query);
    waitForSenders();

    const auto received = messages();
    ASSERT_EQ(received.size(), cases.size());
    const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const auto message = std::find_if(received.begin(), received.end(), [&](const std::string& m) {
            // The surrounding spaces keep one case's fields from matching inside another's.
            return m.find(" " + c.fields + " ") != std::string::npos;
        });
        ASSERT_NE(message, received.end());
        EXPECT_TRUE(std::regex_match(*message, date)) << *message;
        // Matching the full expected line also proves the "%@" sequences in the third case's page
        // and query were left alone. Only the address slot before the device id is filled.
        EXPECT_EQ(*message, expectedLine(*message, command->strDeviceID(), c.fields));
    }
    // A caret is encoded once.
    for (const auto& request : services.requests()) {
        if (request.path != "/stats/queue") continue;
        EXPECT_EQ(request.query.find("%255E"), std::string::npos) << request.query;
        if (request.param("MessageBody").find('^') != std::string::npos) {
            EXPECT_NE(request.query.find("%5E"), std::string::npos) << request.query;
        }
    }
    EXPECT_TRUE(queued(*config()).empty());
}

TEST_F(AnalyticsQueue, WithoutAnalyticsNothingIsQueued) {
    auto settings = config();
    // The command must still leave an analytics.dat with no events, because queued() gives the
    // sentinel for a missing file. The server must see no request at all, not even the echo.
    settings->hasAnalytics = false;
    log(*start(settings), "/page");
    waitForSenders();
    EXPECT_TRUE(queued(*settings).empty());
    EXPECT_TRUE(services.requests().empty());
}

TEST_F(AnalyticsQueue, ADownQueueKeepsEveryEventAndTheNextStartSendsEachOnce) {
    std::atomic<bool> up{false};
    // The handler answers 503 until up is set, so every attempt while down fails and is still
    // counted by messages().
    services.handle("/stats/queue", [&up](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        reply = up ? testkit::CannedReply(200, kAccepted) : testkit::CannedReply(503, "<Error>down</Error>");
    });
    const auto settings = config();
    {
        const auto command = start(settings);
        for (const char* page : {"/one", "/two", "/three"}) log(*command, page);
        waitForSenders();
    }
    ASSERT_EQ(queued(*settings).size(), 3u);
    // Every attempt while down reaches the server, so there are at least three, and retries may
    // add more. The count marks where the second start's messages begin.
    const std::size_t triedWhileDown = messages().size();
    EXPECT_GE(triedWhileDown, 3u);

    up = true;
    // A second command on the same settings reads the same analytics.dat and sends the three kept
    // events with no new log call.
    start(settings);
    waitForSenders();
    auto sent = messages();
    // Drops the failed attempts, leaving only what was sent after the queue came up.
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(triedWhileDown));
    ASSERT_EQ(sent.size(), 3u);
    for (const char* page : {"/one", "/two", "/three"}) {
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                [&](const std::string& m) { return m.find(std::string(" ") + page + " ") != std::string::npos; }),
                  1)
            << page;
    }
    EXPECT_TRUE(queued(*settings).empty());
}

TEST_F(AnalyticsQueue, ManyQuickCallsSendEachLineOnceFromAtMostTwoSenders) {
    const auto command = start(config());
    std::size_t mostThreads = 0;
    for (int i = 0; i < 300; ++i) {
        log(*command, "/p/" + std::to_string(i));
        // The thread count is sampled after every call, so no sample during the 300 calls may show
        // more than two running.
        mostThreads = std::max(mostThreads, platform::Threads::running());
    }
    EXPECT_LE(mostThreads, 2u);
    waitForSenders();

    std::map<std::string, int> arrivals;
    for (const auto& message : messages()) {
        // The page runs from after " GET " up to the next space, e.g. "... GET /p/42 - 200 512
        // ..." gives "/p/42".
        const auto page = message.find(" GET ") + 5;
        ++arrivals[message.substr(page, message.find(' ', page) - page)];
    }
    // 300 distinct pages, each counted exactly once, shows no line was lost or sent twice.
    ASSERT_EQ(arrivals.size(), 300u);
    for (const auto& [page, count] : arrivals) EXPECT_EQ(count, 1) << page;
    EXPECT_TRUE(queued(*config()).empty());
}

TEST_F(AnalyticsQueue, AnEventOlderThanThirtyDaysIsDroppedUnsent) {
    const auto settings = config();
    const auto now = std::chrono::system_clock::now();
    std::vector<platform::Archive> events;
    // The ages of 31 and 29 days fall on either side of the thirty-day limit. Only the stored date
    // differs between the two events, not the date text in the line.
    for (const auto& [page, age] : {std::pair{"old", 24h * 31}, std::pair{"recent", 24h * 29}}) {
        platform::Archive event("PageEvent");
        // The line holds "%@" for the address. The expected message shows only that placeholder
        // replaced, by kAddress, with the rest unchanged.
        event.encodeString("page", std::string("2026-01-01 00:00:00 %@ id GET /") + page + " - 200 0 ua referrer");
        event.encodeString("url", settings->analyticsURL);
        event.encodeDate("date", now - age);
        events.push_back(event);
    }
    platform::Archive queue("PageEventQueue");
    queue.encodeArchives("events", events);
    // The file is written in the archive form the command reads, before the command starts, so the
    // start alone must load, filter and send it.
    ASSERT_TRUE(queue.writeFile(fs::path(settings->baseDirectory) / "analytics.dat"));

    start(settings);
    waitForSenders();
    EXPECT_EQ(messages(), std::vector<std::string>{std::string("2026-01-01 00:00:00 ") + kAddress + " id GET /recent - 200 0 ua referrer"});
    EXPECT_TRUE(queued(*settings).empty());
}

TEST_F(AnalyticsQueue, ADamagedQueueFileIsSetAsideAndTheQueueStartsEmpty) {
    const auto settings = config();
    const fs::path file = fs::path(settings->baseDirectory) / "analytics.dat";
    // A truncated text body that is not in archive form stands for a damaged file.
    ASSERT_TRUE(platform::Files::writeAtomic(file, "{\"events\": [trunc"));

    log(*start(settings), "/after");
    waitForSenders();
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_TRUE(queued(*settings).empty());
    std::vector<fs::path> aside;
    // Exactly one file with the "analytics.dat.corrupt-" prefix must appear beside the queue,
    // holding the damaged bytes unchanged.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with("analytics.dat.corrupt-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(platform::Files::readFile(aside[0]), "{\"events\": [trunc");
}

TEST_F(AnalyticsQueue, LoggingNeverWaitsForARequestInFlight) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    std::atomic<bool> held{false};
    // The first request blocks inside the handler until release is set or 60 s pass, and held is
    // true for that whole time.
    services.handle("/stats/queue", [&](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        if (first.exchange(false)) {
            held = true;
            entered.set_value();
            released.wait_for(60s);
            held = false;
        }
        reply = testkit::CannedReply(200, kAccepted);
    });
    const auto command = start(config());
    log(*command, "/first");
    // Waits until the first send is actually inside the handler, so the next 50 calls happen while
    // it is in flight.
    ASSERT_EQ(entered.get_future().wait_for(60s), std::future_status::ready);

    for (int i = 0; i < 50; ++i) log(*command, "/p/" + std::to_string(i));
    // Had a log call waited for the request, the loop could only end after the handler returned,
    // and held would then be false.
    EXPECT_TRUE(held) << "the calls returned only once the request had ended";
    release.set_value();
    waitForSenders();
    const auto sent = messages();
    // 51 distinct bodies means the blocked first page and each of the 50 pages logged during it
    // arrived.
    EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), 51u);
    EXPECT_TRUE(queued(*config()).empty());
}

TEST_F(AnalyticsQueue, TheDeviceIdIsMadeOncePerApplication) {
    // Reading the clock on both sides of start() bounds the seconds written into the id.
    const auto before = std::chrono::system_clock::now();
    const auto command = start(config());
    const auto after = std::chrono::system_clock::now();
    const std::string id = command->strDeviceID();

    // The id is the last 16 characters of deviceIdentifier(), a dot, then whole epoch seconds in
    // plain decimal. The stoll round trip rules out signs and leading zeros. E.g. an identifier
    // ending "0123456789abcdef" made at 42 s gives "0123456789abcdef.42".
    const std::string unique = deviceIdentifier();
    ASSERT_GT(id.size(), 17u);
    EXPECT_EQ(id.substr(0, 16), unique.substr(unique.size() - 16));
    EXPECT_EQ(id[16], '.');
    const auto seconds = std::stoll(id.substr(17));
    EXPECT_EQ(std::to_string(seconds), id.substr(17));
    using std::chrono::duration_cast;
    EXPECT_GE(seconds, duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
    EXPECT_LE(seconds, duration_cast<std::chrono::seconds>(after.time_since_epoch()).count());

    // Stable across starts; kept under the application's own key.
    EXPECT_EQ(start(config())->strDeviceID(), id);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(AppDefaultsKey::deviceid("stats.app")), id);
    // An id stored beforehand under another application's key is used as it stands, whatever its
    // form.
    platform::UserDefaults::standard().setString(AppDefaultsKey::deviceid("other.app"), "made-earlier");
    EXPECT_EQ(start(config("other.app"))->strDeviceID(), "made-earlier");

    // A web view may log before it shows an application; the id follows the application it gets.
    const auto early = start(nullptr);
    EXPECT_EQ(early->strDeviceID(), "");
    views.back()->setConfig(config());
    EXPECT_EQ(early->strDeviceID(), id);
}

}  // namespace
