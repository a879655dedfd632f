// The address book and the calendar hold the user's private data: only the user reads them,
// also where an older version left them open to everyone.
#include "platform/device/AddressBook.h"
#include "platform/device/Calendar.h"

#include "platform/io/Files.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using platform::device::AddressBook;
using platform::device::Calendar;

namespace {

// Returns the permission bits, including setuid, setgid and sticky, and fails the expectation when
// stat fails.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// file gives the store's default path, olderContent is written there first, and save does the
// store's own write.
struct Store {
    const char* name;
    std::function<fs::path()> file;
    const char* olderContent;
    std::function<bool(const fs::path&)> save;
};

TEST(PrivateStores, AreWrittenForTheirOwnerOnlyInAFolderOnlyTheOwnerEnters) {
    testkit::TempDocuments documents;
    const Store stores[] = {
        {"contacts", &AddressBook::defaultFile, R"({"nextId": 1, "people": []})",
         [](const fs::path& file) {
             AddressBook book(file);
             return book.add({}).has_value();
         }},
        {"calendar", &Calendar::defaultCalendarFile, "",
         [](const fs::path& file) { return Calendar(file).save({"Dentist", 1'800'000'000, 1'800'003'600}); }},
    };
    for (const auto& store : stores) {
        const fs::path file = store.file();
        // Writes the older content, then opens the folder to 0755 and the file to 0644, so the
        // save has to tighten permissions that already exist.
        ASSERT_TRUE(platform::Files::writeAtomic(file, store.olderContent)) << store.name;
        fs::permissions(file.parent_path(), fs::perms(0755));
        fs::permissions(file, fs::perms(0644));

        // After the store's own save the file must be 0600 and its folder 0700.
        ASSERT_TRUE(store.save(file)) << store.name;
        EXPECT_EQ(modeOf(file), 0600u) << store.name;
        EXPECT_EQ(modeOf(file.parent_path()), 0700u) << store.name;
    }
}

}  // namespace
