/*
 * Tests the UserDefaults key-value store against a JSON file under a temporary documents root.
 * Each test writes through either the shared standard() instance or one built on file(). It then
 * reads back through reloaded(), a fresh instance on the same path, so assertions check what
 * reached disk rather than what is held in memory. Helpers read and write raw bytes and list
 * sibling files by name prefix; the recovery tests use them to find moved-aside corrupt files and
 * leftover temporaries. Further cases cover type conversions, byte accounting, UTF-8 repair,
 * failed saves, concurrent writers, damaged files and writers killed mid-write.
 */
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Threads.h"
#include "testkit/LogCapture.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

using platform::Threads;
using platform::UserDefaults;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    // Every test works on this path, and the shared standard() instance is expected to use it too;
    // tests that need a clean start delete its parent folder.
    fs::path file() const { return temp.root() / "Preferences" / "defaults.json"; }

    // Builds a new instance that must load the file from disk, so a value it returns proves the
    // earlier write was saved, not just kept in memory.
    std::unique_ptr<UserDefaults> reloaded() const { return std::make_unique<UserDefaults>(file()); }

    static std::string readText(const fs::path& path) {
        // Binary mode keeps every byte as stored, so comparisons against dumps and spoiled copies
        // are exact; an absent file yields an empty string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void writeText(const fs::path& path, const std::string& text) {
        // The temporary stream truncates, writes and closes within this one statement, so the
        // bytes are on disk before the next line opens the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    std::vector<fs::path> filesStartingWith(const std::string& prefix) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(file().parent_path())) {
            // rfind at position 0 can only match at the start, making this a starts-with test;
            // only the store's own folder is scanned, not its subfolders.
            if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
        }
        return found;
    }

    testkit::TempDocuments temp;
};

TEST_F(UserDefaultsTest, EveryTypeComesBackExactlyAfterAReload) {
    // The sub-second part, 123456789 ns, is nonzero, so an equal date after the reload shows
    // nanoseconds are kept rather than rounded to seconds or milliseconds.
    const auto date = UserDefaults::Date(std::chrono::nanoseconds(1'700'000'000'123'456'789));
    const json array = json::array({1, "two", 3.5, json::object({{"four", nullptr}})});
    const json dictionary = {{"name", "Ünïcode ✓"}, {"nested", {{"list", {1, 2}}}}};
    // These two dictionaries take the shape of tagged objects; they must come back as plain
    // dictionaries, and the date-shaped one must not read as a date.
    const json looksLikeADate = {{"$date", 5}};
    const json looksLikeAWrapper = {{"$dict", {{"a", 1}}}};

    auto& defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults.setString("text", "line\nwith \"quotes\""));
    // Both int64 extremes must survive exactly, which rules out passing integers through a double,
    // where the maximum cannot be represented.
    ASSERT_TRUE(defaults.setInteger("min", std::numeric_limits<std::int64_t>::min()));
    ASSERT_TRUE(defaults.setInteger("max", std::numeric_limits<std::int64_t>::max()));
    ASSERT_TRUE(defaults.setDouble("tenth", 0.1));
    ASSERT_TRUE(defaults.setDouble("whole", 2.0));
    ASSERT_TRUE(defaults.setBool("flag", true));
    ASSERT_TRUE(defaults.setDate("date", date));
    ASSERT_TRUE(defaults.setArray("array", array));
    ASSERT_TRUE(defaults.setDictionary("dictionary", dictionary));
    ASSERT_TRUE(defaults.setDictionary("dateShaped", looksLikeADate));
    ASSERT_TRUE(defaults.setDictionary("wrapperShaped", looksLikeAWrapper));
    // The shared instance must be backed by this fixture's file, or reloaded() would not see its
    // writes.
    EXPECT_EQ(defaults.file(), file());

    const auto again = reloaded();
    EXPECT_EQ(again->stringForKey("text"), "line\nwith \"quotes\"");
    EXPECT_EQ(again->integerForKey("min"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(again->integerForKey("max"), std::numeric_limits<std::int64_t>::max());
    // Comparing 0.1 with == needs the very same double back, so its text form must round-trip to
    // the same bits.
    EXPECT_EQ(again->doubleForKey("tenth"), 0.1);
    // 2.0 must stay a floating-point number after the reload instead of coming back as the integer
    // 2.
    EXPECT_TRUE(again->objectForKey("whole")->is_number_float());
    EXPECT_TRUE(again->boolForKey("flag"));
    EXPECT_EQ(again->dateForKey("date"), date);
    EXPECT_EQ(again->arrayForKey("array"), array);
    EXPECT_EQ(again->dictionaryForKey("dictionary"), dictionary);
    EXPECT_EQ(again->dictionaryForKey("dateShaped"), looksLikeADate);
    EXPECT_EQ(again->dateForKey("dateShaped"), std::nullopt);
    EXPECT_EQ(again->dictionaryForKey("wrapperShaped"), looksLikeAWrapper);
    // A stored date never reads as a dictionary, whatever shape it takes in the file.
    EXPECT_EQ(again->dictionaryForKey("date"), std::nullopt);
}

// Bounds on what pages store count what each entry adds to the file: its key and value as
// written there, escapes and indentation included (a control character takes six bytes).
TEST_F(UserDefaultsTest, FileBytesAreWhatAnEntryAddsToTheFile) {
    // The cookies value mixes an escaped quote in a key, an embedded NUL, nesting and a date
    // inside a dictionary, so escapes and indentation at several depths all count.
    const json cookies = {{"c\"1", {{"value", std::string("a\0b", 3)}, {"expires", {{"$date", 1234567890123}}}}},
                          {"d", {{"value", ""}}}};
    struct Case {
        const char* what;
        std::string key;
        json value;
    };
    // Every key is new, so each set adds an entry rather than replacing one.
    const Case cases[] = {
        {"plain text", "js.app.score", "12345"},
        {"control characters", "js.app.ones", std::string(1000, '\x01') + std::string(3, '\0')},
        {"short escapes", "js.app.\"\\\b\f\n\r\t", "\"\\\b\f\n\r\t\x7F"},
        {"non-ASCII", "js.app.caf\xC3\xA9", "\xE6\x97\xA5\xF0\x9F\x98\x80"},
        {"cookies with a date", "app.cookies", cookies},
        {"nested arrays", "list", json::array({1, "two", json::array({true, nullptr}), json::object(), json::array()})},
        {"empty containers", "empty", json::object()},
        {"a number", "level", -7.25},
        {"a flag", "flag", false},
    };
    auto& defaults = UserDefaults::standard();
    // With one entry already present, each later entry grows the file by a separator plus its own
    // text; a first entry would also turn an empty {} into a multi-line object.
    ASSERT_TRUE(defaults.setString("first", "x"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = fs::file_size(file());
        // Dispatches on the value's JSON type; whatever is not an object, array, string or boolean
        // is a number, here only -7.25.
        ASSERT_TRUE(c.value.is_object() ? defaults.setDictionary(c.key, c.value)
                    : c.value.is_array() ? defaults.setArray(c.key, c.value)
                    : c.value.is_string() ? defaults.setString(c.key, c.value.get<std::string>())
                    : c.value.is_boolean() ? defaults.setBool(c.key, c.value.get<bool>())
                                           : defaults.setDouble(c.key, c.value.get<double>()));
        // In the control-character case the value alone is 1003 characters written as six-byte
        // escapes, 6018 bytes before its quotes, so counting raw bytes instead would fail here.
        EXPECT_EQ(fs::file_size(file()) - before, UserDefaults::fileBytesOf(c.key, c.value));
        // The stored entry must report the same size as the static computation, so its size can be
        // read later without measuring the file.
        EXPECT_EQ(defaults.fileBytes(c.key), UserDefaults::fileBytesOf(c.key, c.value));
    }
    // An absent key adds nothing to the file and so counts zero.
    EXPECT_EQ(defaults.fileBytes("missing"), 0u);

    // "js.apple." shares the letters "js.app" but not the dot after them, so it must stay out of
    // the "js.app." total.
    ASSERT_TRUE(defaults.setString("js.apple.x", "not app's"));
    EXPECT_EQ(defaults.fileBytesWithPrefix("js.app."),
              defaults.fileBytes("js.app.score") + defaults.fileBytes("js.app.ones") +
                  defaults.fileBytes("js.app.\"\\\b\f\n\r\t") + defaults.fileBytes("js.app.caf\xC3\xA9"));
    EXPECT_EQ(defaults.fileBytesWithPrefix("js.none."), 0u);
}

// Entries are written anew only when they change: after every change the file is the values as
// they are now, written whole with the file's indentation.
TEST_F(UserDefaultsTest, AfterEveryChangeTheFileHoldsTheValuesAsTheyAreNow) {
    auto& defaults = UserDefaults::standard();
    json expected = json::object();
    // Compares the whole file byte for byte with a two-space dump of the expected object, whose
    // keys nlohmann orders by name, so the file must keep that order whatever order keys were set
    // in.
    const auto check = [&](const char* step) { EXPECT_EQ(readText(file()), expected.dump(2)) << step; };
    ASSERT_TRUE(defaults.setString("b", "one\ntwo"));
    expected["b"] = "one\ntwo";
    check("the first");
    const json nested = {{"x", {1, 2}}, {"y", {{"z", "deep"}}}};
    // "a" sorts before the existing "b", so this entry must be written ahead of it.
    ASSERT_TRUE(defaults.setDictionary("a", nested));
    expected["a"] = nested;
    check("one before it");
    ASSERT_TRUE(defaults.setString("b", "replaced"));
    expected["b"] = "replaced";
    check("a replaced one");
    ASSERT_TRUE(defaults.setString("js.app.one", "\x01"));
    ASSERT_TRUE(defaults.setInteger("js.app.two", 2));
    // Both prefixed keys go in and out again before the next check, so the file must end exactly
    // as it was before they were added.
    ASSERT_TRUE(defaults.removeKeysWithPrefix("js.app."));
    check("some removed by their prefix");
    ASSERT_TRUE(defaults.removeObjectForKey("a"));
    expected.erase("a");
    check("one removed");
    // Points the shared instance at the same file again; the next write must build on what was
    // read back and keep "b".
    UserDefaults::setStandardFile(file());
    ASSERT_TRUE(defaults.setString("c", "after a reload"));
    expected["c"] = "after a reload";
    check("one after a reload");
    ASSERT_TRUE(defaults.removeObjectForKey("b"));
    ASSERT_TRUE(defaults.removeObjectForKey("c"));
    // With every key removed, the file must be the empty object {} rather than deleted or left
    // with stale entries.
    expected = json::object();
    check("none");
}

TEST_F(UserDefaultsTest, ValuesConvertByThePlatformRules) {
    struct Case {
        const char* name;
        json stored;
        std::optional<std::string> text;
        std::int64_t integer;
        double number;
        bool flag;
    };
    // Each row gives one stored value and what each typed getter must return; "-3.75" reads as
    // integer -3 and double -3.75, the twenty-digit text clamps to the int64 maximum while its
    // double is 1e20, and "+7" reads false though its number is 7.
    const Case cases[] = {
        {"text 12", "12", "12", 12, 12.0, true},
        {"text with blanks and tail", "  42abc", "  42abc", 42, 42.0, true},
        {"text plus sign", "+7", "+7", 7, 7.0, false},
        {"text negative", "-3.75", "-3.75", -3, -3.75, false},
        {"text YES", "YES", "YES", 0, 0.0, true},
        {"text true", "true", "true", 0, 0.0, true},
        {"text no", "no", "no", 0, 0.0, false},
        {"text zero", "0", "0", 0, 0.0, false},
        {"text leading zeros", "007", "007", 7, 7.0, true},
        {"text too large", "99999999999999999999", "99999999999999999999", std::numeric_limits<std::int64_t>::max(),
         1e20, true},
        {"integer", 5, "5", 5, 5.0, true},
        {"negative integer", -2, "-2", -2, -2.0, true},
        {"double", 2.5, "2.5", 2, 2.5, true},
        {"bool true", true, "1", 1, 1.0, true},
        {"bool false", false, "0", 0, 0.0, false},
        {"array", json::array({1}), std::nullopt, 0, 0.0, false},
    };
    // One key is reused, so every row replaces the previous value and its type.
    UserDefaults defaults(file());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Floats are tested before the general number branch, since is_number is also true for
        // them.
        if (c.stored.is_string()) defaults.setString("k", c.stored.get<std::string>());
        else if (c.stored.is_boolean()) defaults.setBool("k", c.stored.get<bool>());
        else if (c.stored.is_number_float()) defaults.setDouble("k", c.stored.get<double>());
        else if (c.stored.is_number()) defaults.setInteger("k", c.stored.get<std::int64_t>());
        else defaults.setArray("k", c.stored);
        EXPECT_EQ(defaults.stringForKey("k"), c.text);
        EXPECT_EQ(defaults.integerForKey("k"), c.integer);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("k"), c.number);
        EXPECT_EQ(defaults.boolForKey("k"), c.flag);
        // No stored kind here is a date, so dateForKey converts none of them.
        EXPECT_EQ(defaults.dateForKey("k"), std::nullopt);
    }
}

TEST_F(UserDefaultsTest, AbsentAndRemovedKeysReadAsNothing) {
    UserDefaults defaults(file());
    defaults.setString("gone", "soon");
    defaults.setString("kept", "here");
    ASSERT_TRUE(defaults.removeObjectForKey("gone"));
    // Removing a key that was never set still reports success.
    EXPECT_TRUE(defaults.removeObjectForKey("never there"));

    // Reading back from disk shows the removal was saved, not just dropped from memory.
    const auto again = reloaded();
    EXPECT_FALSE(again->hasKey("gone"));
    EXPECT_TRUE(again->hasKey("kept"));
    EXPECT_EQ(again->stringForKey("gone"), std::nullopt);
    // Scalar getters fall back to zero or false for an absent key, while the others return
    // nullopt.
    EXPECT_EQ(again->integerForKey("gone"), 0);
    EXPECT_EQ(again->doubleForKey("gone"), 0.0);
    EXPECT_FALSE(again->boolForKey("gone"));
    EXPECT_EQ(again->dateForKey("gone"), std::nullopt);
    EXPECT_EQ(again->arrayForKey("gone"), std::nullopt);
    EXPECT_EQ(again->dictionaryForKey("gone"), std::nullopt);
    EXPECT_EQ(again->objectForKey("gone"), std::nullopt);
}

TEST_F(UserDefaultsTest, ValuesOfTheWrongKindAreRefusedAndLogged) {
    testkit::LogCapture log(0);
    UserDefaults defaults(file());
    // Each wrong kind is refused: an object given as an array, an array given as a dictionary, and
    // NaN, which JSON cannot represent.
    EXPECT_FALSE(defaults.setArray("a", json::object()));
    EXPECT_FALSE(defaults.setDictionary("d", json::array()));
    EXPECT_FALSE(defaults.setDouble("n", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(defaults.hasKey("a"));
    EXPECT_FALSE(defaults.hasKey("d"));
    EXPECT_FALSE(defaults.hasKey("n"));
    // One log line per refused call.
    EXPECT_EQ(log.lines().size(), 3u);
}

// Text that is not UTF-8 is kept with U+FFFD for the bad bytes, in memory and after a reload,
// and the file stays writable for every later value.
TEST_F(UserDefaultsTest, TextThatIsNotUtf8IsKeptWithReplacementCharacters) {
    testkit::LogCapture log(0);
    const std::string latin1 = "caf\xe9";
    const std::string mended = "caf\xef\xbf\xbd";
    // Cases put bad bytes in a value, a key, an array element, and both a key and a value inside a
    // dictionary; the key case is looked up by its mended form.
    const struct {
        const char* name;
        std::function<bool(UserDefaults&)> set;
        std::string key;
        json expected;
    } cases[] = {
        {"text", [&](UserDefaults& d) { return d.setString("text", latin1); }, "text", mended},
        {"key", [&](UserDefaults& d) { return d.setInteger(latin1 + ".cookies", 7); }, mended + ".cookies", 7},
        {"array", [&](UserDefaults& d) { return d.setArray("array", json::array({latin1, 1})); }, "array",
         json::array({mended, 1})},
        {"dictionary", [&](UserDefaults& d) { return d.setDictionary("dictionary", {{latin1, {{"v", latin1}}}}); },
         "dictionary", json{{mended, {{"v", mended}}}}},
    };
    UserDefaults defaults(file());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.set(defaults));
        EXPECT_EQ(defaults.objectForKey(c.key), c.expected);
    }
    // A later save must still succeed once the repaired values are in the store.
    EXPECT_TRUE(defaults.setString("after", "still saved"));
    const auto again = reloaded();
    for (const auto& c : cases) EXPECT_EQ(again->objectForKey(c.key), c.expected) << c.name;
    EXPECT_EQ(again->stringForKey("after"), "still saved");
    // The repair is logged, not silent.
    EXPECT_TRUE(log.contains("not UTF-8"));
}

TEST_F(UserDefaultsTest, AFailedSaveIsReported) {
    testkit::LogCapture log(0);
    // A regular file where the store's folder belongs makes every save fail.
    writeText(temp.root() / "not-a-folder", "a file where the folder should be");
    UserDefaults defaults(temp.root() / "not-a-folder" / "defaults.json");
    // The setter reports the failed save while the value stays readable in memory.
    EXPECT_FALSE(defaults.setString("k", "v"));
    EXPECT_EQ(defaults.stringForKey("k"), "v");
    EXPECT_TRUE(log.contains("cannot write"));
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReadersLoseNothing) {
    // 6 writers with 40 keys each give 240 distinct keys, and w * 1000 + k is unique per key;
    // writer 5, key 39 stores 5039.
    constexpr int kWriters = 6;
    constexpr int kKeysEach = 40;
    auto& defaults = UserDefaults::standard();
    for (int w = 0; w < kWriters; ++w) {
        Threads::detach([&defaults, w] {
            for (int k = 0; k < kKeysEach; ++k) {
                const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
                defaults.setInteger(key, w * 1000 + k);
                defaults.integerForKey("w0k0");  // readers run alongside
            }
        });
    }
    // Waits for every detached thread with a limit of 120; the assert stops the test if any did
    // not finish.
    ASSERT_TRUE(Threads::joinAll(120));
    // A write lost when saves interleave shows up as a missing key after this reload.
    const auto again = reloaded();
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeysEach; ++k) {
            const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
            EXPECT_EQ(again->integerForKey(key), w * 1000 + k) << key;
        }
    }
}

TEST_F(UserDefaultsTest, ADamagedFileIsMovedAsideAndTheBackupLoaded) {
    struct Damage {
        const char* name;
        std::function<std::string(const std::string&)> spoil;
    };
    // The spoilers give a half-written file, an empty file, bytes that are not JSON, and valid
    // JSON that is not an object.
    const Damage damages[] = {
        {"cut short mid-write", [](const std::string& good) { return good.substr(0, good.size() / 2); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"garbage", [](const std::string&) { return std::string("\x01\xff not json at all"); }},
        {"not an object", [](const std::string&) { return std::string("[1, 2, 3]"); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Each case starts from an empty folder, so it has one backup and at most one moved-aside
        // file.
        fs::remove_all(file().parent_path());
        {
            // Scoped so this instance is gone before its file is damaged.
            UserDefaults defaults(file());
            defaults.setString("name", "first");
            defaults.setInteger("count", 1);
            defaults.setInteger("count", 2);  // the backup now holds name and count 1
        }
        const std::string good = readText(file());
        // Only the main file is damaged; the backup is left intact.
        writeText(file(), damage.spoil(good));

        testkit::LogCapture log(0);
        auto recovered = reloaded();
        EXPECT_EQ(recovered->stringForKey("name"), "first");
        // Reads 1, not 2: the values come from the backup, one save behind the damaged file.
        EXPECT_EQ(recovered->integerForKey("count"), 1);
        EXPECT_TRUE(log.contains("damaged"));
        const auto aside = filesStartingWith("defaults.json.corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        // The moved-aside file holds the spoiled bytes unchanged.
        EXPECT_EQ(readText(aside.front()), damage.spoil(good));

        // After recovery the store must save normally again, keeping the restored values alongside
        // the new one.
        recovered->setString("after", "repair");
        const auto again = reloaded();
        EXPECT_EQ(again->stringForKey("name"), "first");
        EXPECT_EQ(again->stringForKey("after"), "repair");
    }
}

TEST_F(UserDefaultsTest, GarbageWithoutABackupStartsEmptyAndSaysSo) {
    fs::create_directories(file().parent_path());
    // Half an object with no earlier save, so there is no backup to fall back on.
    writeText(file(), "{\"half\": ");
    testkit::LogCapture log(0);
    UserDefaults defaults(file());
    EXPECT_FALSE(defaults.hasKey("half"));
    EXPECT_TRUE(log.contains("no usable backup"));
    // The unreadable file is still moved aside rather than overwritten.
    EXPECT_EQ(filesStartingWith("defaults.json.corrupt-").size(), 1u);
}

// A writer killed at any moment leaves a complete file: every write goes to a temporary file
// that replaces the old one only once it is on disk.
TEST_F(UserDefaultsTest, AWriterKilledMidWriteLeavesACompleteFile) {
    fs::create_directories(file().parent_path());
    const std::string padding(20000, 'p');  // large writes widen the window a kill can hit
    // The child writes in an endless loop until it is killed, so it never reaches the parent's
    // code below.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UserDefaults defaults(file());
        for (std::int64_t i = 1;; ++i) {
            defaults.setString("padding", padding + std::to_string(i));
            defaults.setInteger("counter", i);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::int64_t seen = 0;
    // Polls until the child has saved counter 30 or 120 seconds pass.
    while (seen < 30 && std::chrono::steady_clock::now() < deadline) {
        // With exceptions off, an absent or half-read file parses to a discarded value, which is
        // not an object, so the loop simply polls again.
        const json current = json::parse(readText(file()), nullptr, false);
        if (current.is_object() && current.contains("counter")) seen = current["counter"].get<std::int64_t>();
        std::this_thread::yield();
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_GE(seen, 30) << "the writer made no progress";

    testkit::LogCapture log(0);
    const auto survivor = reloaded();
    // The counter only grows, so the file left after the kill holds at least the last value seen.
    EXPECT_GE(survivor->integerForKey("counter"), seen);
    // A complete file loads without taking the damaged path, so no corrupt copy is made either.
    EXPECT_FALSE(log.contains("damaged"));
    EXPECT_TRUE(filesStartingWith("defaults.json.corrupt-").empty());
}

// A stop between a save's temporary file and its rename leaves that file behind: the next start
// removes it, never reads it, and leaves files of like names alone.
TEST_F(UserDefaultsTest, TemporaryFilesAStopLeftAreRemovedAtTheNextStart) {
    // The temporary instance saves one value and is destroyed, leaving a real store on disk.
    reloaded()->setString("kept", "the store");
    const fs::path folder = file().parent_path();
    // Two leftovers match the temporary pattern: one holds a competing value that must not be
    // read, one is not even valid JSON.
    writeText(folder / ".defaults.json.tmp-a1B2c3", R"({"kept": "a temporary file"})");
    writeText(folder / ".defaults.json.tmp-Zz9999", "{");
    // Near misses with a longer suffix, another file's base name or no leading dot must all
    // survive.
    const std::vector<std::string> others{".defaults.json.tmp-long-name", ".other.json.tmp-a1B2c3", "defaults.json.tmp-a1B2c3"};
    for (const auto& other : others) writeText(folder / other, "{}");

    EXPECT_EQ(reloaded()->stringForKey("kept"), "the store");
    // Only the long-name near miss still starts with this prefix; both matching leftovers are
    // gone.
    EXPECT_TRUE(filesStartingWith(".defaults.json.tmp-").size() == 1);
    for (const auto& other : others) EXPECT_TRUE(fs::exists(folder / other)) << other;
}

}  // namespace
