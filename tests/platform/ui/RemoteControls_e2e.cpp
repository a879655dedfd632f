// Remote controls from another program on a real session bus (the test runs under
// dbus-run-session): MPRIS player methods arrive as the phone's remote-control subtypes.
#include "platform/runtime/RunLoop.h"
#include "platform/ui/RemoteControls.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/SessionBusClient.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

class RemoteControlsE2E : public ::testing::Test {
protected:
    // Binds the run loop's main thread, registers a receiver that appends each subtype to
    // received, then starts receiving; TearDown clears the receiver with nullptr.
    void SetUp() override {
        platform::RunLoop::bindMainThread();
        platform::ui::setRemoteControlReceiver([this](int subtype) { received.push_back(subtype); });
        platform::ui::beginReceivingRemoteControlEvents();
    }
    void TearDown() override { platform::ui::setRemoteControlReceiver(nullptr); }

    // Calls the player's methods and reads its properties over the session bus.
    testkit::SessionBusClient client;
    std::vector<int> received;
};

TEST_F(RemoteControlsE2E, PlayerMethodsArriveAsSubtypesInOrder) {
    const char* methods[] = {"Next", "PlayPause", "Play", "Pause", "Stop", "Previous", "Seek"};
    for (const char* method : methods) {
        // Seek is the only method called with arguments, a single int64 offset; the others send no
        // parameters.
        GVariant* parameters = std::string(method) == "Seek" ? g_variant_new("(x)", gint64{5000000}) : nullptr;
        client.call(testkit::SessionBusClient::playerName(), kPath, kPlayer, method, parameters);
    }
    // Seeking has no subtype of its own: it is answered and goes no further.
    EXPECT_EQ(received, (std::vector<int>{104, 103, 100, 101, 102, 105}));
}

TEST_F(RemoteControlsE2E, SoundMenusFindAPlayerThatTakesCommands) {
    const std::string name = testkit::SessionBusClient::playerName();
    struct Expected {
        const char* interface;
        const char* property;
        const char* value;  // as GVariant text
    };
    // Values are compared as g_variant_print text with type annotations, which is why empty
    // containers print with their type, as in @as [].
    const Expected properties[] = {
        {"org.mpris.MediaPlayer2", "Identity", "'tolbin'"},
        {"org.mpris.MediaPlayer2", "CanRaise", "false"},
        {"org.mpris.MediaPlayer2", "SupportedUriSchemes", "@as []"},
        {kPlayer, "CanControl", "true"},
        {kPlayer, "CanGoNext", "true"},
        {kPlayer, "CanSeek", "false"},
        {kPlayer, "PlaybackStatus", "'Stopped'"},
        {kPlayer, "Metadata", "@a{sv} {}"},
    };
    for (const auto& expected : properties) {
        GVariant* value = client.property(name, kPath, expected.interface, expected.property);
        ASSERT_NE(value, nullptr) << expected.property;
        // client.property hands over a reference, released with g_variant_unref after the printed
        // text is freed with g_free.
        gchar* text = g_variant_print(value, TRUE);
        EXPECT_STREQ(text, expected.value) << expected.property;
        g_free(text);
        g_variant_unref(value);
    }
    // Reading properties delivers no remote-control event to the receiver.
    EXPECT_TRUE(received.empty());
}

}  // namespace
