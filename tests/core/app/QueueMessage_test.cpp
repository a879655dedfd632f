/*
 * Checks the helpers that build queue traffic. echoedAddress turns an echo reply into an address
 * only for status 200 with a body of 1 to 15 bytes. EchoIPRequest and QueueMessageRequest join a
 * base address to a fixed path or a SendMessage query, and percent-encode the message body. The
 * start messages join their fields with "~" in a fixed order. dateText writes times in universal
 * time, and currentDeviceReport fills a report with the current date and the given address.
 */
#include "core/app/QueueMessage.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Sets only the status and the body, so echoedAddress can decide on nothing but those two.
platform::HttpResponse reply(long status, std::string body) {
    platform::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// A fixed report keeps the joined start messages predictable: date, model, system version and
// address appear in that order after the platform field the builders add.
const DeviceReport kDevice{"2026-12-14 15:54:26 +0000", "x86_64", "6.1.0", "203.0.113.7"};

TEST(QueueMessage, EchoAnswersOfOneToFifteenBytesAreTheAddress) {
    struct Case {
        long status;
        std::string body;
        bool isAddress;
    };
    // The cases sit on both sides of the length limit (15 bytes kept, 16 refused). They show that
    // a status other than 200 refuses even an address-shaped body, and that status 0 with an empty
    // body stands for no connection.
    const Case cases[] = {
        {200, "1", true},
        {200, "203.0.113.7", true},
        {200, "255.255.255.255", true},        // 15 bytes
        {200, "255.255.255.2550", false},      // 16 bytes
        {200, "", false},
        {500, "10.0.0.1", false},              // an error page is no address
        {0, "", false},                        // no connection
    };
    for (const auto& c : cases) {
        const auto address = echoedAddress(reply(c.status, c.body));
        EXPECT_EQ(address.has_value(), c.isAddress) << c.status << " '" << c.body << "'";
        if (address) {
            // An accepted body comes back unchanged as the address.
            EXPECT_EQ(*address, c.body);
        }
    }
}

TEST(QueueMessage, AddressesOfTheEchoAndTheQueues) {
    EXPECT_EQ(EchoIPRequest("http://svc.example"), "http://svc.example/external/echoip.aspx");
    // The "~" field separator passes through raw, while space, "&", "=" and "/" become %20, %26,
    // %3D and %2F.
    EXPECT_EQ(QueueMessageRequest("http://q.example", "vantoro_user_queue", "A~b c&d=e/f"),
              "http://q.example/vantoro_user_queue?Action=SendMessage&MessageBody=A~b%20c%26d%3De%2Ff"
              "&Version=2009-02-01");
    // Text that would end the query value or start another parameter never reaches it raw.
    EXPECT_EQ(QueueMessageRequest("http://q", "x", "?#%+\xC3\xA9"),
              "http://q/x?Action=SendMessage&MessageBody=%3F%23%25%2B%C3%A9&Version=2009-02-01");
}

TEST(QueueMessage, StartMessagesListTheirFieldsInOrder) {
    // The empty third argument still takes its place as an empty field ("~~"), so every later
    // field keeps its position.
    EXPECT_EQ(appStartMessage("demo.app", "1.0.0", "", kDevice),
              "APP_START~demo.app~1.0.0~~2026-12-14 15:54:26 +0000~iOS~x86_64~6.1.0~203.0.113.7");
    const PromoStart promo{"XPROMO_RUN_PROMO", "other.app", "", "SPRING"};
    // The promo's first field becomes the leading tag, the device id fills the slot left empty
    // above, and the promo's remaining fields follow the address, the empty one again as "~~".
    EXPECT_EQ(xpromoRunMessage(promo, "demo.app", "1.0.0", "device-1", kDevice),
              "XPROMO_RUN_PROMO~demo.app~1.0.0~device-1~2026-12-14 15:54:26 +0000~iOS~x86_64~6.1.0~203.0.113.7"
              "~other.app~~SPRING");
}

TEST(QueueMessage, DatesAreWrittenInUniversalTime) {
    // Time zero must print as midnight with "+0000", which shows that no local offset is applied.
    EXPECT_EQ(dateText(std::chrono::system_clock::from_time_t(0)), "1970-01-01 00:00:00 +0000");
    const DeviceReport now = currentDeviceReport("1.2.3.4");
    // Only the shape can be checked for the current time, but the offset must still be "+0000".
    EXPECT_TRUE(std::regex_match(now.date, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000)"))) << now.date;
    EXPECT_FALSE(now.model.empty());
    EXPECT_FALSE(now.systemVersion.empty());
    EXPECT_EQ(now.address, "1.2.3.4");
}

}  // namespace
