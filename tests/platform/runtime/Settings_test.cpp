/*
 * Checks the shared Settings store from file to observer: a JSON file loads into lookups that take
 * defaults, a file that is not a JSON object reads as empty and is logged, and real changes reach
 * observers on the main run loop, also when the loaded file is edited on disk. All tests use the
 * one shared instance, so after each test the fixture removes its observers, empties the values
 * and resets the run loop.
 */
#include "platform/runtime/Settings.h"

#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "testkit/LogCapture.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <list>
#include <thread>
#include <vector>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Observers are removed first because their lambdas point into counts, and the shared store
    // outlives the fixture; a later change would otherwise call into freed memory.
    ~SettingsTest() override {
        for (const auto id : observers) settings.removeObserver(id);
        settings.replace(nlohmann::json::object());
        platform::RunLoop::resetForTests();
    }

    // Counts what it is told, and checks that it is told on the main thread.
    int& observe() {
        // A list rather than a vector, so the references handed to earlier observers stay valid
        // when more counts are added.
        auto& count = counts.emplace_back(0);
        observers.push_back(settings.addObserver([&count] {
            EXPECT_TRUE(platform::RunLoop::isMainThread());
            ++count;
        }));
        return count;
    }

    // Each call writes the same file in the scratch folder and so overwrites the last one; binary
    // mode keeps the bytes exactly as given.
    std::filesystem::path write(const std::string& content) {
        const auto file = folder.path() / "settings.json";
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    ScratchFolder folder;
    platform::Settings& settings = platform::Settings::shared();
    std::list<int> counts;
    std::vector<platform::Settings::ObserverId> observers;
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
    // The four files are malformed JSON, an array, a bare string and an empty file. The replace
    // before each load makes sure the value is gone because of the load itself.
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

TEST_F(SettingsTest, ObserversHearOfChangesOnTheMainThreadOnly) {
    int& told = observe();
    // The change comes from another thread, so the check in observe() fails if the notice is
    // delivered on that thread.
    std::thread([&] { settings.replace({{"device.heading", 90}}); }).join();
    // The same values again are no change.
    settings.replace({{"device.heading", 90}});
    ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return told > 0; }, 30));
    // Drains whatever else was queued, so a second notice for the identical replace would show in
    // the count.
    platform::RunLoop::pump(0);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(settings.value("device.heading"), 90);
    EXPECT_EQ(settings.value("device.location"), nullptr);

    settings.removeObserver(observers.back());
    settings.replace({{"device.heading", 180}});
    platform::RunLoop::pump(0);
    EXPECT_EQ(told, 1);
}

TEST_F(SettingsTest, AnEditOfTheLoadedFileReachesTheObservers) {
    const auto file = write(R"({"device.location":{"latitude":1,"longitude":2}})");
    settings.load(file);
    int& told = observe();
    // Written as editors do: a new file renamed over the old one.
    ASSERT_TRUE(platform::Files::writeAtomic(file, R"({"device.location":{"latitude":3,"longitude":4}})"));
    const auto moved = [&] { return settings.value("device.location").value("latitude", 0) == 3; };
    ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return moved() && told > 0; }, 60))
        << "the edit was never seen";

    // And written in place.
    const int before = told;
    // After this in-place write the file no longer has device.location, and because a load takes
    // the file's whole content, that key must disappear.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << R"({"device.heading":45})";
    ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return told > before && settings.has("device.heading"); }, 60));
    EXPECT_FALSE(settings.has("device.location"));
}

}  // namespace
