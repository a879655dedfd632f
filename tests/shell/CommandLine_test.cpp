/*
 * Tests of CommandLine: which argument lists parse and which are refused with an error, the
 * companion mode switch, the push payload and settings file, and what apply() does with the parsed
 * line. Most tests only parse argument vectors and check the resulting fields and the error text.
 * The last two also call apply() on temporary folders, so they check where settings, user defaults
 * and documents end up. Because the shared settings and the local server port belong to the whole
 * process, those tests set them back before they end.
 */
#include "shell/CommandLine.h"

#include "core/bridge/LocalAddress.h"
#include "platform/io/Paths.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Settings.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Options and the address in any order, values glued on or apart, as GNU tools take them.
TEST(CommandLine, ReadsTheAddressAndTheOptionsInAnyOrder) {
    // Every order gives the same fields: the address before, between or after the options, values
    // apart or glued on with "=", and the address behind "--".
    const std::vector<std::vector<std::string>> orders = {
        {"vantorotest://?APP=a&REL=1", "--data-dir", "/tmp/d", "--port", "4040", "--debug"},
        {"--data-dir", "/tmp/d", "vantorotest://?APP=a&REL=1", "--debug", "--port", "4040"},
        {"--debug", "--port=4040", "--data-dir=/tmp/d", "vantorotest://?APP=a&REL=1"},
        {"--port", "4040", "--debug", "--data-dir", "/tmp/d", "--", "vantorotest://?APP=a&REL=1"},
    };
    for (const auto& arguments : orders) {
        // Labels each failure with its argument vector, so a failure names the order that broke.
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto line = CommandLine::parse(arguments);
        EXPECT_TRUE(line.error.empty()) << line.error;
        EXPECT_EQ(line.openURL, "vantorotest://?APP=a&REL=1");
        EXPECT_EQ(line.dataDir, std::filesystem::path("/tmp/d"));
        EXPECT_EQ(line.port, 4040);
        EXPECT_TRUE(line.debug);
        EXPECT_FALSE(line.help);
    }

    // An empty list is no error, and each optional field (address, data folder, port) reads as
    // unset.
    const auto plain = CommandLine::parse({});
    EXPECT_TRUE(plain.error.empty());
    EXPECT_FALSE(plain.openURL || plain.dataDir || plain.port);
    EXPECT_TRUE(CommandLine::parse({"--help"}).help);
    // After "--" even a string that looks like an option is taken as the address.
    EXPECT_EQ(CommandLine::parse({"--", "--debug"}).openURL, "--debug") << "after -- everything is the address";
}

TEST(CommandLine, RefusesWhatItCannotUse) {
    // Refused: an option without its value, port 65536 (one above the largest port), trailing
    // characters, a negative port, empty values, an unknown option, a value on a flag, two
    // addresses, an unknown short option, and a push payload that is missing, a JSON array,
    // malformed, or a JSON string rather than an object.
    const std::vector<std::vector<std::string>> bad = {
        {"--port"},       {"--port", "65536"}, {"--port", "80x"},    {"--port", "-1"},      {"--port="},
        {"--data-dir"},   {"--data-dir", ""},  {"--data-dir="},      {"--frobnicate"},      {"--debug=1"},
        {"vantorotest://one", "vantorotest://two"},                  {"-x", "vantorotest://late"},
        {"--push"},       {"--push", "[1]"},   {"--push", "{bad"},   {"--push=\"text\""}, {"--settings"},
        {"--settings="},
    };
    for (const auto& arguments : bad) {
        EXPECT_FALSE(CommandLine::parse(arguments).error.empty()) << ::testing::PrintToString(arguments);
    }
    // The usage text must name the data folder option.
    EXPECT_NE(CommandLine::usage("tolbin").find("--data-dir"), std::string::npos);
}

// The mode of the whole run: the companion browser, or the container of one application.
TEST(CommandLine, CompanionSwitchesTheModeAnywhereAndTakesNoValue) {
    struct Case {
        std::vector<std::string> arguments;
        bool companion;
        bool refused;
    };
    // The last case shows that a valid "--companion" keeps its effect even when a later
    // "--companion=1" makes the parse fail: companion is true and an error is reported.
    const Case cases[] = {
        {{}, false, false},
        {{"--companion"}, true, false},
        {{"--debug", "--companion", "--port", "0"}, true, false},
        {{"vantorotest://?APP=a", "--companion"}, true, false},
        {{"--", "--companion"}, false, false},  // the address
        {{"--companion=yes"}, false, true},
        {{"--companion", "--companion=1"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.companion, c.companion);
        EXPECT_EQ(!line.error.empty(), c.refused) << line.error;
    }
    // The two leading spaces and the trailing space require the option to appear as an entry of
    // its own, not as the start of a longer option.
    EXPECT_NE(CommandLine::usage("tolbin").find("  --companion "), std::string::npos);
}

TEST(CommandLine, TakesAPushPayloadAndASettingsFile) {
    // The payload is given as a separate value; the settings file is glued on with "=".
    const auto line = CommandLine::parse({"--push", R"({"userkey":"u1","aps":{"alert":"hi"}})", "--settings=/tmp/s.json"});
    ASSERT_TRUE(line.error.empty()) << line.error;
    ASSERT_TRUE(line.push);
    // push holds the parsed JSON object, and at() reads one of its members.
    EXPECT_EQ(line.push->at("userkey"), "u1");
    EXPECT_EQ(line.settingsFile, std::filesystem::path("/tmp/s.json"));

    const auto refused = CommandLine::parse({"--push", "[1]"});
    // The error text quotes the rejected value.
    EXPECT_NE(refused.error.find("[1]"), std::string::npos) << "the reason names what was given";
}

// The settings come from the data folder unless a file is named.
TEST(CommandLine, ReadsTheSettingsOfTheDataFolderOrTheNamedFile) {
    // Two files give speech.host different values, so the value read back shows which file was
    // loaded.
    testkit::TempDocuments temp;
    std::filesystem::create_directories(temp.root() / "data");
    std::ofstream(temp.root() / "data" / "settings.json") << R"({"speech.host":"in-folder"})";
    std::ofstream(temp.root() / "named.json") << R"({"speech.host":"named"})";
    auto& settings = platform::Settings::shared();

    // With only a data folder, apply() reads that folder's settings.json; a named settings file
    // takes its place.
    CommandLine::parse({"--data-dir", (temp.root() / "data").string()}).apply();
    EXPECT_EQ(settings.text("speech.host"), "in-folder");
    CommandLine::parse({"--data-dir", (temp.root() / "data").string(), "--settings", (temp.root() / "named.json").string()})
        .apply();
    EXPECT_EQ(settings.text("speech.host"), "named");
    // Empties the shared settings so later tests in the process do not see "named".
    settings.replace(nlohmann::json::object());
}

// Two containers started on data folders side by side keep their settings apart: each keeps
// them inside its own folder.
TEST(CommandLine, EachDataFolderKeepsItsOwnSettings) {
    testkit::TempDocuments temp;
    // Acts as a launch on one folder: apply() with that data folder and port 0, the standard
    // defaults' file cleared, then the standard defaults returned. They live in
    // folder/Preferences/defaults.json, as checked below.
    const auto start = [&](const std::string& folder) {
        CommandLine::parse({"--data-dir", (temp.root() / folder).string(), "--port", "0"}).apply();
        platform::UserDefaults::setStandardFile({});  // as a process starting afresh
        return &platform::UserDefaults::standard();
    };
    start("one")->setString("appName", "first.app");
    auto* second = start("two");
    // The second folder must not see the key written in the first.
    EXPECT_FALSE(second->hasKey("appName"));
    second->setString("appName", "second.app");

    // Starting on "one" again reads back its own value, so each folder persisted its own defaults.
    EXPECT_EQ(start("one")->stringForKey("appName"), "first.app");
    EXPECT_EQ(platform::Paths::documents(), temp.root() / "one" / "Documents");
    for (const char* folder : {"one", "two"}) {
        EXPECT_TRUE(std::filesystem::exists(temp.root() / folder / "Preferences" / "defaults.json")) << folder;
    }
    EXPECT_FALSE(std::filesystem::exists(temp.root() / "Preferences")) << "nothing is written beside the folders";
    // "--port 0" reached the local server port; 58888 is set back afterwards because the port is
    // shared by the whole process.
    EXPECT_EQ(localServerPort(), 0);
    setLocalServerPort(58888);
}

}  // namespace
