#include "platform/runtime/Settings.h"

#include "testkit/LogCapture.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    ~SettingsTest() override { settings.replace(nlohmann::json::object()); }

    std::filesystem::path write(const std::string& content) {
        const auto file = folder.path() / "settings.json";
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    ScratchFolder folder;
    platform::Settings& settings = platform::Settings::shared();
};

TEST_F(SettingsTest, ReadsTextValuesAndGivesDefaultsForAbsentOnes) {
    settings.load(write(R"({"push.deviceToken":"00FF","push.registrationError":true})"));
    EXPECT_EQ(settings.text("push.deviceToken"), "00FF");
    EXPECT_TRUE(settings.has("push.registrationError"));
    EXPECT_FALSE(settings.has("speech.host"));
    EXPECT_EQ(settings.text("speech.host", "speech.example"), "speech.example");
    // A value of another kind is no text.
    EXPECT_EQ(settings.text("push.registrationError"), std::nullopt);
}

TEST_F(SettingsTest, UnusableFilesReadAsEmpty) {
    const char* contents[] = {"{not json", "[1,2]", "\"text\"", ""};
    for (const char* content : contents) {
        settings.replace({{"speech.host", "before"}});
        testkit::LogCapture log;
        settings.load(write(content));
        EXPECT_FALSE(settings.has("speech.host")) << content;
        EXPECT_TRUE(log.contains("settings")) << content;
    }
    settings.replace({{"speech.host", "before"}});
    settings.load(folder.path() / "missing.json");
    EXPECT_FALSE(settings.has("speech.host"));
}

}  // namespace
