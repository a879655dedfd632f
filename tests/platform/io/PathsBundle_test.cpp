#include "platform/io/Bundle.h"
#include "platform/io/Paths.h"
#include "platform/io/UserDefaults.h"
#include "testkit/LogCapture.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

using platform::Bundle;
using platform::Paths;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        set(value);
    }
    ~ScopedEnv() { set(previous_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) setenv(name_, value->c_str(), 1);
        else unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> previous_;
};

class PathsTest : public ::testing::Test {
protected:
    testkit::TempDocuments temp;
};

TEST_F(PathsTest, DefaultDocumentsFollowTheXdgRules) {
    Paths::setDataRoot({});
    const std::string root = temp.root().string();
    struct Case {
        const char* name;
        std::optional<std::string> xdgDataHome;
        fs::path expected;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME set", root + "/xdg", temp.root() / "xdg/tolbin/Documents"},
        {"XDG_DATA_HOME unset", std::nullopt, temp.root() / "home/.local/share/tolbin/Documents"},
        {"XDG_DATA_HOME relative", std::string("relative/xdg"), temp.root() / "home/.local/share/tolbin/Documents"},
    };
    ScopedEnv home("HOME", root + "/home");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(Paths::documents(), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected));
        EXPECT_EQ(Paths::dataRoot(), c.expected.parent_path());
    }
}

TEST_F(PathsTest, SetDataRootMovesDocumentsAndTheSettingsWithIt) {
    EXPECT_EQ(Paths::documents(), temp.documents());
    EXPECT_TRUE(fs::is_directory(temp.documents()));
    EXPECT_EQ(Paths::dataRoot(), temp.root());

    Paths::setDataRoot(temp.root().string() + "/elsewhere/data/");
    EXPECT_EQ(Paths::dataRoot(), temp.root() / "elsewhere/data");
    EXPECT_EQ(Paths::documents(), temp.root() / "elsewhere/data/Documents");
    platform::UserDefaults::setStandardFile({});
    EXPECT_EQ(platform::UserDefaults::standard().file(), temp.root() / "elsewhere/data/Preferences/defaults.json");
}

TEST_F(PathsTest, TemporaryIsAPrivateFolderBesideDocuments) {
    fs::create_directories(temp.root() / "tmp");
    fs::permissions(temp.root() / "tmp", fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
    EXPECT_EQ(Paths::temporary(), temp.root() / "tmp");
    EXPECT_EQ(fs::status(Paths::temporary()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// What earlier runs left goes, a link without what it points to.
TEST_F(PathsTest, EmptyingTheTemporaryFolderKeepsTheFolderAndWhatLinksLeadTo) {
    const fs::path tmp = Paths::temporary();
    const fs::path kept = Paths::documents() / "kept.txt";
    std::ofstream(kept) << "kept";
    std::ofstream(tmp / "left.txt") << "left";
    fs::create_directories(tmp / "folder" / "deeper");
    fs::create_symlink(temp.documents(), tmp / "link");

    Paths::emptyTemporary();

    EXPECT_TRUE(fs::is_directory(tmp));
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(fs::exists(kept));
}

TEST(TempDocumentsTest, PointsThePlatformAtAFreshRootAndCleansUp) {
    fs::path root;
    {
        testkit::TempDocuments temp;
        root = temp.root();
        EXPECT_EQ(Paths::documents(), root / "Documents");
        EXPECT_EQ(platform::UserDefaults::standard().file(), root / "Preferences/defaults.json");
        EXPECT_EQ(Bundle::main().resourcesPath(), testkit::TempDocuments::fixtureBundle());
        platform::UserDefaults::standard().setString("left", "behind");
    }
    EXPECT_FALSE(fs::exists(root));
    testkit::TempDocuments next;
    EXPECT_FALSE(platform::UserDefaults::standard().hasKey("left"));
}

class BundleTest : public ::testing::Test {
protected:
    testkit::TempDocuments temp;
};

TEST_F(BundleTest, FindsResourcesByNameTypeAndSubdirectory) {
    const Bundle& bundle = Bundle::main();
    const fs::path resources = testkit::TempDocuments::fixtureBundle();
    EXPECT_EQ(bundle.pathForResource("vantoro_iphone", "js"), resources / "vantoro_iphone.js");
    EXPECT_EQ(bundle.pathForResource("extra", "js", "scripts"), resources / "scripts/extra.js");
    EXPECT_EQ(bundle.pathForResource("Info.json", ""), resources / "Info.json");
    EXPECT_EQ(bundle.pathForResource("scripts", ""), resources / "scripts");
    EXPECT_EQ(bundle.pathForResource("missing", "js"), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("extra", "js"), std::nullopt);
}

TEST_F(BundleTest, NamesThatLeaveTheResourcesFindNothing) {
    // The fixture bundle's parent holds files an escaping name could reach.
    testkit::LogCapture log(0);
    const Bundle& bundle = Bundle::main();
    EXPECT_EQ(bundle.pathForResource("../bundle/Info", "json"), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("Info", "json", ".."), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("Info", "json", "scripts/../.."), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("/etc/hostname", ""), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("hostname", "", "/etc"), std::nullopt);
    EXPECT_EQ(log.lines().size(), 5u);
}

TEST_F(BundleTest, ReadsTheInformationDictionary) {
    const Bundle& bundle = Bundle::main();
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("versionCode"), "7");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("modules"), nlohmann::json::array());
    EXPECT_TRUE(bundle.objectForInfoDictionaryKey("absent").is_null());
    EXPECT_EQ(bundle.info().at("ServicesRoot"), "http://127.0.0.1:9/services");
}

TEST_F(BundleTest, AMissingOrBrokenInfoFileGivesAnEmptyDictionary) {
    fs::create_directories(temp.root() / "broken");
    std::ofstream(temp.root() / "broken/Info.json") << "{\"cut\": ";
    testkit::LogCapture log(0);
    const Bundle broken(temp.root() / "broken");
    const Bundle empty(temp.root() / "nothing here");
    EXPECT_EQ(broken.info(), nlohmann::json::object());
    EXPECT_EQ(empty.info(), nlohmann::json::object());
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(BundleTest, SetMainResourcesRepointsTheMainBundle) {
    fs::create_directories(temp.root() / "other");
    std::ofstream(temp.root() / "other/Info.json") << R"({"versionCode": "9"})";
    Bundle::setMainResources(temp.root() / "other");
    EXPECT_EQ(Bundle::main().resourcesPath(), temp.root() / "other");
    EXPECT_EQ(Bundle::main().objectForInfoDictionaryKey("versionCode"), "9");
}

}  // namespace
